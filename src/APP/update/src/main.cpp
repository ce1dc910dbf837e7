// DovaUpdate.exe [root]: installs a downloaded update at log-in. The root is the
// install's update root (the main program passes it in the autostart entry); its
// own folder when none is given.
#include "AutoUpdate.h"
#include "base/Path.h"

int main(int argc, char** argv) {
    std::string root = argc > 1 && argv[1][0] == '/' ? std::string(argv[1]) : dova::executableFolder();
    CAutoUpdate app(root);
    app.InitInstance();
    return 0;
}
