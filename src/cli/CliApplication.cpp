#include "CliApplication.h"

#include <QApplication>

#include <vector>

namespace tarvik::cli {

std::unique_ptr<QCoreApplication> MakeCliApplication(int argc, char** argv) {
    // The argument list must outlive the application; Qt takes "-platform offscreen" out of it again.
    static std::vector<char*> args;
    static int count = 0;
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    args.assign(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {platform, offscreen});
    count = int(args.size());
    args.push_back(nullptr);
    return std::make_unique<QApplication>(count, args.data());
}

} // namespace tarvik::cli
