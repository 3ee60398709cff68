/*
 * Starts the program: -h/--help and -v/--version are answered from the raw arguments and exit with
 * status 0 before any window or display is needed. Otherwise a QApplication gets its name,
 * version, desktop file name, icon and Italian translations. The command line may then hold at
 * most one path; an unknown option or a second path prints an Italian message to stderr and exits
 * with status 2. The frameless main window is shown, interrupted runs are settled, and only then
 * is the given path opened before the event loop starts.
 */
#include "italian.h"
#include "mainwindow.h"
#include "names.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>

namespace {

// Printed unchanged to stdout by -h or --help.
const char *const kHelp = "Uso: brevio-rename [opzioni] [percorso]\n"
                          "Rinomina i brani PQ3, PQ4 e PQ5 secondo titolo e autore.\n"
                          "\n"
                          "Opzioni:\n"
                          "  -h, --help     Mostra questo aiuto ed esce.\n"
                          "  -v, --version  Mostra la versione ed esce.\n"
                          "\n"
                          "Argomenti:\n"
                          "  percorso       Il brano o la cartella da scegliere.\n";

} // namespace

int main(int argc, char *argv[])
{
    // Answered before the window exists: they need no display.
    for (int i = 1; i < argc; ++i) {
        // Arguments after "--" are never read as options, so a path spelled like -h that follows
        // it is treated as a path.
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("brevio-rename %s\n", BREVIO_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevio Rename"));
    QApplication::setApplicationVersion(QStringLiteral(BREVIO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.brevio.Rename"));
    QApplication::setWindowIcon(MainWindow::appIcon());
    // The result is ignored: without the translations the program still runs, with Qt's dialogs in
    // English.
    installItalianTranslations(app);

    // A file manager hands over the song or folder to open.
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("percorso"), QString());
    if (!parser.parse(QApplication::arguments())) {
        const QStringList unknown = parser.unknownOptionNames();
        // When no option name is to blame, the parser's own error text is printed instead.
        const QString why = unknown.isEmpty() ? parser.errorText()
                                              : QStringLiteral("opzione sconosciuta '%1'").arg(Names::shown(unknown.first()));
        std::fprintf(stderr, "brevio-rename: %s; vedere 'brevio-rename --help'\n", why.toUtf8().constData());
        return 2;
    }
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "brevio-rename: un solo percorso alla volta; vedere 'brevio-rename --help'\n");
        return 2;
    }

    MainWindow window;
    // With no frame, the window is moved by dragging its background, as MainWindow's mouse
    // handlers do.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.show();
    // A run that a crash or a power cut interrupted is settled first.
    window.settleInterruptedRuns();
    // Opened after settling, so a file left with a temporary name by an interrupted run is dealt
    // with before a new choice is made.
    if (!parser.positionalArguments().isEmpty())
        window.openPath(parser.positionalArguments().first());
    return app.exec();
}
