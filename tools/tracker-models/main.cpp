// tracker-models: makes the tracker's model files.
//   tracker-models face <haarcascade_frontalface_alt.xml> <out> [row-shift [stage-margin]]
//   tracker-models eye <haarcascade_eye.xml> <out> [stages [x y scale [stage-margin]]]
//   tracker-models dlibxml <landmarks-dir> <data-set.xml>... (see DlibXml.h)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DlibXml.h"
#include "HaarConverter.h"
#include "ShapeModelBuilder.h"

// Dispatches on the first argument to one of the model builders. Face and eye conversions are
// parsed here and report through a shared stats and error pair, while dlibxml and shapes parse
// their own arguments and supply the exit code. A failed conversion returns 1; an unknown command,
// or face or eye without both paths, falls through to the usage text and returns 2.
int main(int argc, char** argv) {
    if (argc >= 4 && (std::strcmp(argv[1], "face") == 0 || std::strcmp(argv[1], "eye") == 0)) {
        trackermodels::ConvertStats stats;
        std::string error;
        const bool face = std::strcmp(argv[1], "face") == 0;
        trackermodels::EyeWindowPlacement placement;
        // x, y and scale count only as a complete set: with argc 6 or 7 the defaults stay. This
        // replaces the whole struct, so the margin must be set after it.
        if (argc >= 8) placement = {std::atof(argv[5]), std::atof(argv[6]), std::atof(argv[7])};
        if (argc >= 9) placement.stageMargin = std::atof(argv[8]);
        trackermodels::FacePlacement facePlacement;
        // These slots overlap the eye options (argv[4] is also the stage count, argv[5] also x),
        // which is harmless because only the chosen mode's placement is passed on.
        if (argc >= 5) facePlacement.rowShift = std::atoi(argv[4]);
        if (argc >= 6) facePlacement.stageMargin = std::atof(argv[5]);
        const bool ok =
            face ? trackermodels::ConvertFaceCascade(argv[2], argv[3], facePlacement, stats, error)
                 : trackermodels::ConvertEyeClassifier(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 0,
                                                       placement, stats, error);
        if (!ok) {
            std::fprintf(stderr, "tracker-models: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %d stages, %d classifiers (%d unbalanced features) -> %s\n", argv[1], stats.stages,
                    stats.classifiers, stats.unbalanced, argv[3]);
        return 0;
    }
    // Shifting by one makes the command name the callee's argv[0], so its operands start at
    // argv[1].
    if (argc >= 2 && std::strcmp(argv[1], "dlibxml") == 0)
        return trackermodels::RunDlibXmlCommand(argc - 1, argv + 1);
    if (argc >= 2 && std::strcmp(argv[1], "shapes") == 0)
        return trackermodels::RunShapeCommand(argc - 1, argv + 1);
    std::fprintf(stderr,
                 "usage: tracker-models face <cascade.xml> <out> [row-shift [stage-margin]]\n"
                 "       tracker-models eye <cascade.xml> <out> [stages [x y scale [stage-margin]]]\n"
                 "       tracker-models dlibxml <landmarks-dir> <data-set.xml>...\n"
                 "       tracker-models shapes ... (see ShapeModelBuilder.h)\n");
    return 2;
}
