// Shows the Approvals tab or an incident's review screen against the fake backend, for looking
// at it by eye; not a test.  approvals_demo queue|audio|review [screenshot.png]
#include "admin/approval_review.h"
#include "admin/approvals.h"
#include "approval_samples.h"
#include "backend/app_session.h"
#include "shell/app_services.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/card_list.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QScrollBar>
#include <QTimer>

using json = nlohmann::ordered_json;

// The replies and the signed-in user are in place before the first page is built, so its first
// requests are already answered.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("queue");
    const QString shot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    FakeBackend backend;
    TestEnv env(&backend);
    Theme::apply(Theme::build({QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)}));

    backend.onJson("GET", QStringLiteral("/v2/incidents_pending_approval.php"),
                   ApprovalSamples::incidents());
    backend.onJson("GET", QStringLiteral("/v2/photo_approvals_list.php"),
                   ApprovalSamples::photos());
    backend.onJson("GET", QStringLiteral("/v2/incident_audio_approvals_list.php"),
                   ApprovalSamples::audioApprovals());
    // One fixed reply serves every lock action, whether it acquires or releases, so the demo user
    // is always told that the lock is theirs.
    backend.onJson("POST", QStringLiteral("/v2/incident_approval_lock.php"),
                   json{{"success", true}, {"lock_exists", true}, {"lock_mine", true}});
    backend.onJson("POST", QStringLiteral("/v2/incident_approval_action.php"),
                   json{{"success", true}, {"message", "Approved by the demo."}});

    ZelUser user;
    user.id = 42;
    user.login = QStringLiteral("mod");
    user.userlevel = 5;
    AppSession::I().setUser(user);
    AppSession::I().setToken(QStringLiteral("demo-token"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Alerts"));
    window.resize(1440, 900);
    auto* nav = new Navigator(&window);
    nav->resize(window.size());
    // Starts from the running application's services, then swaps in the test environment's
    // preferences and deployments before the page receives them.
    AppServices services = AppServices::fromRunningApp();
    services.prefs = &env.prefs();
    services.deployments = &env.deployments();
    auto* queue = new ApprovalsPage(services);
    // The queue is pushed in every mode. For "review" the detail page goes on top of it, which
    // leaves the queue beneath as the page to return to.
    nav->push(queue);
    if (which == u"review") {
        const auto incident =
            PendingApprovalIncident::fromJson(ApprovalSamples::incidents()["incidents"][0]);
        nav->push(new ApprovalDetailPage(services, incident, {}));
    }
    window.show();
    // The wait gives the lists time to load before the picture. The "audio" mode acts only in
    // here, so without a file name it looks the same as "queue".
    if (!shot.isEmpty()) {
        QTimer::singleShot(1500, &window, [&window, shot, queue, which] {
            if (which == u"audio") {
                QScrollBar* bar = queue->listView()->verticalScrollBar();
                bar->setValue(bar->maximum());
                // Lets the events caused by scrolling run before the window is grabbed.
                QApplication::processEvents();
            }
            window.grab().save(shot);
            QApplication::quit();
        });
    }
    return app.exec();
}
