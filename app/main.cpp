#include "italian.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevio Rename"));
    QApplication::setDesktopFileName(QStringLiteral("org.brevio.Rename"));
    QApplication::setWindowIcon(MainWindow::appIcon());
    installItalianTranslations(app);

    // A file manager hands over the song or folder to open.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Rinomina i brani PQ3, PQ4 e PQ5 secondo titolo e autore."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("percorso"), QStringLiteral("Il brano o la cartella da scegliere."),
                                 QStringLiteral("[percorso]"));
    parser.process(app);

    MainWindow window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.show();
    // A run that a crash or a power cut interrupted is settled first.
    window.settleInterruptedRuns();
    if (!parser.positionalArguments().isEmpty())
        window.openPath(parser.positionalArguments().first());
    return app.exec();
}
