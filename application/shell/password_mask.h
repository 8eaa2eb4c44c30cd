#pragma once

class QLineEdit;

// Hides what is typed behind "•", the mask of every password field of the start-up screens,
// whatever the platform style would draw.
void usePasswordMask(QLineEdit* edit);
