#include "programstart.h"

#include <QMainWindow>

int main(int argc, char **argv)
{
    TProgramSpec spec;
    spec.NameRule = TNameRule::Standard;
    spec.ClosingText = QStringLiteral(" ©quendrix elektronik)");
    spec.MergeUpdateOnEveryOpen = true;
    return RunZarvProgram(argc, argv, spec, [] {
        auto *window = new QMainWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(Produkinfo);
        window->resize(800, 600);
        window->show();
    });
}
