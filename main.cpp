#include "AddFinder.h"
#include "Platform.h"

int main(int argc, char** argv)
{
    KivonaApplication app(argc, argv);
    TfAddressFinder window;
    window.show();
    return app.exec();
}
