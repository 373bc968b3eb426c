#pragma once
// What the loader asks the checker program and what it takes as a right
// answer. The question goes out only once the checker says the library is
// mapped, so nothing the library ran while it was mapped could see it.

#include <string>
#include <vector>

namespace platform::loader {

struct Question {
    std::string nonce;                   // fresh for each check
    std::vector<std::string> inputs;     // as the checker reads them
    std::vector<std::string> expected;   // the right result for each
    std::string Line() const;            // the line sent
};

// The known values for `symbol` where it is one of Tindral's (none for
// another symbol: it is only mapped and looked up), and a fresh nonce.
Question Ask(const std::string& symbol);

struct Exchange {
    std::string before;        // what the checker said before it was asked
    std::string after;         // and after; empty when never asked
    bool asked = false;
    bool timed_out = false;
    bool status_known = false;
    int status = 0;            // waitpid's, when known
};

// Why the checker's answer does not pass `symbol`; empty when it does: the
// checker ended well, after the question it reported one right value per
// input, and closed with the question's nonce.
std::string Verdict(const Exchange& exchange, const Question& question, const std::string& symbol);

// Why `got` is not what InttoFloat must return for the four bytes `image`
// (address order), in the words of the check's verdict; empty when it is.
std::string InttoFloat_Wrong(const unsigned char* image, float got);

// The answer's limit on how long it may take, for the verdict's text.
constexpr int Check_Limit_Ms = 2000;

} // namespace platform::loader
