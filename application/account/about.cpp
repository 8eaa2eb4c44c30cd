/*
 * Builds the page of product facts, web links and change notes as one scrolled column of cards.
 * The constructor lays the cards out once, and afterwards only the change log card is altered.
 * That card is filled straight away from the built-in notes; loadChangelog() then fetches the
 * server's list and passes it through the same showChangeLog(), so both sources reach the screen
 * by one path. m_changeLog holds the notes on show and m_changeLogBoxes their widgets, index for
 * index. Clicks on the link rows end in openExternal().
 */
#include "account/about.h"

#include "account/account_widgets.h"
#include "backend/api_account.h"
#include "backend/nelvo_deployments.h"
#include "platform/app_version.h"
#include "platform/clock.h"
#include "ui/centred_column.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The shipped icon, cropped to fill a square with curved corners.
class AppIconView : public QWidget {
public:
    AppIconView(int size, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(size, size);
        const QString appDir = QCoreApplication::applicationDirPath();
        // The first path that exists and also decodes wins. When neither does, m_icon stays null
        // and paintEvent() draws a plain tile instead.
        for (const QString& path : {appDir + QStringLiteral("/data/assets/app_icon.png"),
                                    appDir + QStringLiteral("/assets/app_icon.png")}) {
            if (QFile::exists(path) && m_icon.load(path)) {
                break;
            }
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        const QRectF area(rect());
        // The corner radius follows the width, so the shape is the same at any size: a 100 px icon
        // gets corners of 18 px.
        clip.addRoundedRect(area, width() * 0.18, width() * 0.18);
        p.setClipPath(clip);
        if (m_icon.isNull()) {
            p.fillRect(area, Theme::withAlpha(Qt::white, 0.12));
            return;
        }
        // Cropped to fill: the shorter side spans the square.
        const QSizeF scaled =
            QSizeF(m_icon.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the square, the longer side hangs over equally at both ends and the clip cuts
        // it off. A 200 x 100 picture in a 50 px square scales to 100 x 50 and starts at x = 25 -
        // 50 = -25, losing 25 px on the left and 25 px on the right.
        const QRectF target(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2),
                            scaled);
        p.drawPixmap(target, m_icon, QRectF(m_icon.rect()));
    }

private:
    QPixmap m_icon;
};

} // namespace

// One note of the change log: its date, then its title and text when it has them.
class ChangeLogBox : public QFrame {
public:
    explicit ChangeLogBox(QWidget* parent) : QFrame(parent)
    {
        // The style sheet selects by this object name, so the background and radius apply to the
        // box alone and are not taken up by the labels inside it.
        setObjectName(QStringLiteral("changeLogEntry"));
        setStyleSheet(QStringLiteral("#changeLogEntry { background: %1; border-radius: %2px; }")
                          .arg(Theme::withAlpha(Qt::white, 0.05).name(QColor::HexArgb))
                          .arg(Metrics::em(this, 0.4)));
        auto* rows = new QVBoxLayout(this);
        rows->setSpacing(Metrics::em(this, 0.15));
        m_date = textLabel(QString(), this, {.color = Theme::info(), .scale = 0.85});
        rows->addWidget(m_date);
        m_title = textLabel(QString(), this, {.weight = QFont::Bold});
        rows->addWidget(m_title);
        m_note = textLabel(QString(), this);
        rows->addWidget(m_note);
    }

    // Serves new boxes and reused ones alike, so visibility is set both ways: a title hidden for
    // one entry must come back when the next entry has one.
    void setEntry(const ChangeLogEntry& entry)
    {
        m_date->setText(entry.date);
        m_title->setText(entry.title);
        m_title->setVisible(!entry.title.isEmpty());
        m_note->setText(entry.note);
        m_note->setVisible(!entry.note.isEmpty());
    }

private:
    QLabel* m_date = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
};

QString AboutPage::appName()
{
    static const QString name = QStringLiteral("Nelvo Alerts");
    return name;
}

QString AboutPage::fullName() const
{
    return m_fullName;
}

QUrl AboutPage::privacyUri() const
{
    return QUrl(m_services.config().privacyUrl());
}

QUrl AboutPage::termsUri() const
{
    return QUrl(m_services.config().termsUrl());
}

QString AboutPage::versionText()
{
    return AppVersion::current().version;
}

QString AboutPage::buildText()
{
    return AppVersion::current().build;
}

// The services are moved into m_services before the body runs, so the body must read the member
// and not the parameter.
AboutPage::AboutPage(AppServices services, QWidget* parent)
    : Screen(parent), m_services(std::move(services)), m_changeLog(ChangeLog::builtIn())
{
    setTitle(QStringLiteral("About"));
    // Unlike the name below, the support address comes from the server that is current when this
    // page is built.
    const NelvoDeployment deployment = m_services.deployments->current();
    // The first server of the run names the client until the next start.
    static const QString firstName = deployment.organizationName;
    m_fullName = firstName;

    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("About"));
    // Lets the page widget follow the width of the view; otherwise it would keep its own size when
    // the window changes.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const CentredColumn centred = makeCentredColumn(this, 40, 1.0, 0.9);
    QWidget* column = centred.column;
    QVBoxLayout* list = centred.list;

    // 1. header
    auto* header = accountPanel(QString(), column);
    auto* icon = new AppIconView(Metrics::em(this, 7.3), header);
    header->bodyLayout()->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* name = textLabel(appName(), header, {.scale = 1.6, .weight = QFont::Bold});
    name->setAlignment(Qt::AlignCenter);
    header->bodyLayout()->addWidget(name);
    QLabel* full = subText(fullName(), header);
    full->setAlignment(Qt::AlignCenter);
    header->bodyLayout()->addWidget(full);
    list->addWidget(header);

    // Captures by reference, which holds because it is called only while the constructor runs. It
    // must not be stored or connected to a signal as it stands.
    const auto infoCard = [&](const QString& title,
                              const QList<std::pair<QString, QString>>& rows) {
        auto* panel = accountPanel(title, column);
        for (const auto& [label, value] : rows) {
            panel->bodyLayout()->addWidget(new InfoRow(label, value, 7.5, panel));
        }
        list->addWidget(panel);
        return panel;
    };
    // 2. information
    infoCard(QStringLiteral("App Information"),
             {{QStringLiteral("Client"), fullName()},
              {QStringLiteral("Version"), versionText()},
              {QStringLiteral("Build"), buildText()},
              {QStringLiteral("Support"), deployment.supportEmail}});

    // 3. mission
    auto* mission = accountPanel(QStringLiteral("Who We Are"), column);
    mission->bodyLayout()->addWidget(
        textLabel(m_services.config().marketingDescription(), mission));
    mission->bodyLayout()->addWidget(
        textLabel(QStringLiteral("Nelvo Alerts supports real-time intake, verification, routing, "
                                 "and delivery so dispatch teams can publish accurate "
                                 "information quickly and consistently."),
                  mission));
    list->addWidget(mission);

    const auto linkRow = [this](QWidget* parent, Icon glyph, const QString& title,
                                const QString& line, const QUrl& address) {
        auto* row = new LinkRow(glyph, title, line, AccountIcons::OpenInNew, parent);
        // The handler takes its own copy of the address, since the click comes long after the
        // constructor's reference has ended. With the page as receiver, Qt drops the connection
        // when the page is destroyed.
        connect(row, &QAbstractButton::clicked, this, [this, address] { openExternal(address); });
        return row;
    };
    // 4. shop and sponsorship, not on the demonstration server
    if (m_services.config().supportsStoreFeatures()) {
        auto* links = accountPanel(QString(), column);
        links->bodyLayout()->addWidget(
            linkRow(links, AccountIcons::Shop, QStringLiteral("Shop QUARN"),
                    QStringLiteral("Browse merchandise and support our work."),
                    QUrl(m_services.config().shopUrl())));
        links->bodyLayout()->addWidget(
            linkRow(links, AccountIcons::Volunteer, QStringLiteral("Support & Sponsorship"),
                    QStringLiteral("Explore fundraising and sponsorship opportunities."),
                    QUrl(m_services.config().supportUrl())));
        list->addWidget(links);
    }

    // 5. change log
    auto* changeLog = accountPanel(QStringLiteral("Change Log"), column);
    // Kept for showChangeLog(), which adds boxes long after construction and finds the card as
    // this layout's parent widget.
    m_changeLogRows = changeLog->bodyLayout();
    list->addWidget(changeLog);

    // 6. support
    infoCard(QStringLiteral("Support"),
             {{QStringLiteral("Operations"), deployment.supportEmail},
              {QStringLiteral("Portal"), QStringLiteral("Nelvo Alerts")}});

    // 7. legal
    auto* legal = accountPanel(QStringLiteral("Legal"), column);
    // The address is also the second line of the row, so the reader sees where it leads before
    // clicking.
    legal->bodyLayout()->addWidget(linkRow(legal, AccountIcons::Policy,
                                           QStringLiteral("Privacy Policy"),
                                           privacyUri().toString(), privacyUri()));
    legal->bodyLayout()->addWidget(linkRow(legal, AccountIcons::Gavel,
                                           QStringLiteral("Terms of Use"), termsUri().toString(),
                                           termsUri()));
    list->addWidget(legal);

    // 8. footer
    QLabel* footer =
        subText(QStringLiteral("© %1 %2").arg(Clock::now().date().year()).arg(fullName()), column);
    footer->setObjectName(QStringLiteral("aboutFooter"));
    footer->setAlignment(Qt::AlignCenter);
    list->addWidget(footer);
    // Takes up spare height at the bottom, so on a tall window the cards stay together at the top.
    list->addStretch(1);

    // The scroll area takes ownership of the page widget here. Its layout is already in place, as
    // Qt asks before setWidget().
    scroll->setWidget(centred.page);
    setBody(scroll);

    // Needs m_changeLogRows from the card above. The built-in notes go up before the request
    // starts, so the card has them to show while the server is awaited.
    showChangeLog();
    launch(
        this, [this] { return loadChangelog(); }, "[about changelog]");
}

QCoro::Task<void> AboutPage::loadChangelog()
{
    // The page may be destroyed while the request runs. Until the guard has been checked, the code
    // below works on the local list and touches no member.
    ScreenGuard self(this);
    QList<ChangeLogEntry> entries;
    try {
        const QList<Json> objects = co_await Api::fetchChangelog();
        // Inside the try, so an answer that cannot be converted ends the same way as a request
        // that failed.
        entries = ChangeLog::fromServer(objects);
    } catch (const std::exception& e) {
        // The built-in notes stay; nothing is reported to the user.
        qDebug("[about] change log not loaded: %s", e.what());
        entries = ChangeLog::builtIn();
    }
    if (!self) {
        co_return;
    }
    m_changeLog = entries;
    // Set after a failure as well: it says that the attempt has ended, not that the notes came
    // from the server.
    m_changeLogLoaded = true;
    showChangeLog();
}

// Brings the boxes to the number of entries, then writes every entry into its box. Going from five
// notes to three deletes the last two boxes and rewrites three; going from three to five rewrites
// three and adds two.
void AboutPage::showChangeLog()
{
    // Entries keep their boxes: the server's notes fill the boxes of the built-in ones, and
    // only the difference in number is made or removed.
    while (m_changeLogBoxes.size() > m_changeLog.size()) {
        // Deleting the widget also takes it out of the card's layout, so no separate removal is
        // needed.
        delete m_changeLogBoxes.takeLast();
    }
    QWidget* card = m_changeLogRows->parentWidget();
    for (qsizetype i = 0; i < m_changeLog.size(); ++i) {
        // Equality is enough: each pass adds at most one box and i rises by one, so i never gets
        // past the number of boxes.
        if (i == m_changeLogBoxes.size()) {
            auto* box = new ChangeLogBox(card);
            m_changeLogRows->addWidget(box);
            m_changeLogBoxes.append(box);
        }
        m_changeLogBoxes[i]->setEntry(m_changeLog[i]);
    }
}

void AboutPage::openExternal(const QUrl& address)
{
    // The link is tried first whatever the page's state. isShown() only decides whether a failure
    // is reported, so a page out of sight raises no message.
    if (!m_services.openLink(address) && isShown()) {
        SnackBar::show(this, QStringLiteral("Unable to open ") + address.toString());
    }
}
