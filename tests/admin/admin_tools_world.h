#pragma once

#include "support/screen_fixture.h"
#include "ui/form_field.h"

#include <QLineEdit>
#include <QList>
#include <QString>

using json = nlohmann::ordered_json;

// A screen world for the administration tools: a signed-in user of a chosen level and helpers
// that read what the backend received.
struct AdminToolsWorld : ScreenFixture {
    static inline const QString token = QStringLiteral("tok-ADM-55");

    // level 0: nobody signed in; an empty token: signed in without one.
    void signInAs(int level, const QString& withToken = token)
    {
        AppSession::I().clear();
        if (level > 0) {
            signIn(user(level, 9), withToken);
        }
    }
    int count(const QString& path) const { return int(backend.requestsTo(path).size()); }
    nlohmann::ordered_json lastBody(const QString& path) const
    {
        return backend.requestsTo(path).last().json();
    }

    // The line edit of the labelled field under root.
    static QLineEdit* field(const QWidget* root, const QString& label)
    {
        for (FormField* f : root->findChildren<FormField*>()) {
            if (f->label() == label) {
                return f->lineEdit();
            }
        }
        return nullptr;
    }
};
