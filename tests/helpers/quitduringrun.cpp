// Starts a run over the folder given as argument and clicks "X" while it
// goes on. Exits 0 through the window's own quit; 3 if the run ended anyway.
#include "mainwindow.h"

#include "common/windowdriver.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);

    MainWindow window;
    window.show();

    if (!WindowDriver::choose(folder, [&] { window.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click(); }))
        return 2;

    QTimer quitter;
    quitter.setInterval(1);
    QObject::connect(&quitter, &QTimer::timeout, [&] {
        // Once some files are done, so that the run is really under way.
        const QString status = window.findChild<QLabel *>(QStringLiteral("label_Bar"))->text();
        const QString done = status.section(QLatin1Char(' '), -1).section(QLatin1Char('/'), 0, 0);
        if (status.startsWith(QLatin1String("Elaborazione")) && done.toInt() > 1) {
            quitter.stop();
            window.findChild<QPushButton *>(QStringLiteral("pushBtnQuit"))->click();
        }
    });
    quitter.start();
    window.findChild<QPushButton *>(QStringLiteral("pushButton_3"))->click();
    return 3;
}
