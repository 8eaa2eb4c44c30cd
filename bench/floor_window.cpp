// The floor of the start-up benchmark: the smallest Qt Widgets program that opens a window of
// the same size, so the program's figures can be read against what the toolkit itself costs.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Floor"));
    window.setGeometry(80, 60, 1440, 900);
    window.show();
    return app.exec();
}
