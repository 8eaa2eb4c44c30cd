#pragma once

// What is typed into a password field stays off the accessibility bus. A line edit that hides
// its text (QLineEdit::Password, PasswordEchoOnEdit, NoEcho) still announces every insertion and
// removal to assistive technology with the characters themselves, and Qt's Linux bridge puts
// them on the bus as they are, where any program of the session can read them. From this call
// on, such an announcement carries one "*" per character instead (what the field's accessible
// value already reads as), or nothing for a field that shows nothing; every other field's
// announcements go on unchanged. Installed once per process, for every field, made before or
// after; a second call does nothing. Call it with the application object in place. Only the
// Linux bridge (AT-SPI) is known to carry the characters; elsewhere this does nothing.
void keepPasswordsOffTheAccessibilityBus();
