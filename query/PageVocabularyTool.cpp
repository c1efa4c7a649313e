// Writes the results page's vocabulary module: quorvel-page-vocabulary OUTPUT.
// Run by the build whenever the vocabulary changes.
#include <fstream>
#include <iostream>

#include "PageVocabulary.h"
#include "ProgramInfo.h"

namespace {
// Printed on standard output for --help, and on standard error when the argument count is wrong.
constexpr const char* kUsage =
    "usage: quorvel-page-vocabulary OUTPUT\n"
    "Writes the results page's vocabulary module (the search form's tables) to OUTPUT.\n";
}

int main(int argc, char* argv[]) {
    if (const auto status = quorvel::AnswerHelpOrVersion(argc, argv, "quorvel-page-vocabulary", kUsage, std::cout)) {
        return *status;
    }
    // Exactly one argument, the output path, is required; otherwise the exit status is 2.
    if (argc != 2) {
        std::cerr << kUsage;
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << quorvel::PageVocabularyModule();
    // Flushed before the check, so a failed write of buffered text also gives exit status 1.
    out.flush();
    if (!out) {
        std::cerr << "quorvel-page-vocabulary: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
