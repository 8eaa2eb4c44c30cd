// The floor of the start-up benchmark: the smallest Qt Widgets program that opens a window of
// the same size, so the program's figures can be read against what the toolkit itself costs.
//
// With --text the window also shows three centred lines in the sizes and weights of the first
// screen's lines, the font list filled on a worker as the program fills it. Nothing else the
// program does is in it (no module, no network, no style sheet): it reads what the first
// screen's text alone costs over the bare window.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool withText = QCoreApplication::arguments().contains(QStringLiteral("--text"));
    if (withText) {
        QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Floor"));
    window.setGeometry(80, 60, 1440, 900);
    if (withText) {
        struct Line {
            qreal pointSize;
            bool bold;
            QString text;
        };
        auto* column = new QVBoxLayout(&window);
        for (const Line& line :
             {Line{15, true, QStringLiteral("A line of the size of the first")},
              Line{13, false, QStringLiteral("A line of the size of the second")},
              Line{12, false, QStringLiteral("A line of the size of the third")}}) {
            auto* label = new QLabel(line.text);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            QFont font = label->font();
            font.setPointSizeF(line.pointSize);
            font.setBold(line.bold);
            label->setFont(font);
            column->addWidget(label);
        }
    }
    window.show();
    return app.exec();
}
