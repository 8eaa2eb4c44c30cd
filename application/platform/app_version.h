#pragma once

#include <QString>

// The product version of the program's version block ("8.9.24+90094"), split at "+".
struct AppVersion {
    QString version; // "8.9.24"
    QString build;   // "90094", empty when the text has no "+"

    static AppVersion current();
    static AppVersion parse(const QString& productVersion);
};
