/*
 * Starts the tag window. Help and version are answered from the raw arguments before Qt starts.
 * Then the application is set up, its translations are installed, and at most one path from the
 * command line is opened in the window.
 */
#include "language.h"
#include "tagwindow.h"

#include "names.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>

namespace {

bool italian()
{
    return QLocale::system().language() == QLocale::Italian;
}

// The texts are Italian when the system language is Italian and English otherwise, the same test
// installTagsTranslations makes on its default locale.
const char *help()
{
    if (italian())
        return "Uso: brevio-tags [opzioni] [percorso]\n"
               "Mostra e corregge i tag dei brani di una cartella.\n"
               "\n"
               "Opzioni:\n"
               "  -h, --help     Mostra questo aiuto ed esce.\n"
               "  -v, --version  Mostra la versione ed esce.\n"
               "\n"
               "Argomenti:\n"
               "  percorso       Il brano o la cartella da aprire.\n";
    return "Usage: brevio-tags [options] [path]\n"
           "Shows and fixes the tags of the songs of a folder.\n"
           "\n"
           "Options:\n"
           "  -h, --help     Show this help and exit.\n"
           "  -v, --version  Show the version and exit.\n"
           "\n"
           "Arguments:\n"
           "  path           The song or folder to open.\n";
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before the window exists: they need no display.
    for (int i = 1; i < argc; ++i) {
        // Whatever follows "--" is taken as a path, so a file named "-h" can still be opened after
        // it.
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(help(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("brevio-tags %s\n", BREVIO_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevio Tags"));
    QApplication::setApplicationVersion(QStringLiteral(BREVIO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.brevio.Tags"));
    QApplication::setWindowIcon(TagWindow::appIcon());
    installTagsTranslations(app);

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("path"), QString());
    const QString usage = italian() ? QStringLiteral("vedere 'brevio-tags --help'") : QStringLiteral("see 'brevio-tags --help'");
    // The parser defines no options, so any other dash argument, such as "-x", fails here; this
    // and a second path both return 2, unlike the 0 of help and version.
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "brevio-tags: %s; %s\n", Names::shown(parser.errorText()).toUtf8().constData(),
                     usage.toUtf8().constData());
        return 2;
    }
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "brevio-tags: %s; %s\n",
                     italian() ? "un solo percorso alla volta" : "one path at a time", usage.toUtf8().constData());
        return 2;
    }

    TagWindow window;
    window.show();
    // The window is shown before the path is opened; with no path nothing is opened.
    if (!parser.positionalArguments().isEmpty())
        window.openPath(parser.positionalArguments().first());
    return app.exec();
}
