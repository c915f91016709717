// The reference for the start-up benchmark (bench/startup_bench.py): a
// Qt Widgets program that does nothing but open one plain window of the
// launcher's size, titled "Bare Qt Window". Whatever the launcher needs on
// top of this to show its window is what the benchmark measures.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt Window"));
    // The launcher's window: 1307 x 691 at 144 pixels per inch.
    window.setFixedSize(871, 461);
    window.show();
    return QApplication::exec();
}
