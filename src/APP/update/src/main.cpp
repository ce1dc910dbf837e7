// DovaUpdate.exe: installs a downloaded update at log-in.
#include "AutoUpdate.h"
#include "base/Path.h"

int main() {
    CAutoUpdate app(dova::executableFolder());
    app.InitInstance();
    return 0;
}
