// Says whether this machine is quiet enough for the benchmarks' targets to
// mean anything: one fixed piece of work (small texts in a map, the kind of
// work the program does most) done over and over for a few seconds, timed in
// windows of 200 ms. On a quiet machine every window takes about as long as
// the fastest; a shared or virtual machine whose cores are lent to others
// runs whole windows 1.5 to 2 times slower, with nothing else running here,
// and every figure measured then is that much slower too.
//
// Usage: orbel_machine_check [seconds]. Prints one line and exits 0; it is a
// note for whoever reads the table, not a figure of the program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double workMs()
{
    const auto from = Clock::now();
    std::map<std::string, int> names;
    for (int i = 0; i < 2000; ++i)
        names[std::to_string(i * 7919 % 10007) + "-nombre-de-producto"] = i;
    volatile std::size_t kept = names.size();
    (void)kept;
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    constexpr double kWindowMs = 200;
    constexpr double kSlow = 1.4;
    std::vector<double> windows; // the mean piece of work in each window
    double fastest = 1e9;
    double windowMs = 0;
    int pieces = 0;
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        const double ms = workMs();
        fastest = std::min(fastest, ms);
        windowMs += ms;
        ++pieces;
        if (windowMs >= kWindowMs) {
            windows.push_back(windowMs / pieces);
            windowMs = 0;
            pieces = 0;
        }
    }
    const auto slow = std::count_if(windows.begin(), windows.end(), [&](double mean) { return mean >= kSlow * fastest; });
    const double share = windows.empty() ? 0 : 100.0 * double(slow) / double(windows.size());
    std::printf("machine: %.0f%% of %zu windows of 200 ms ran %.1f times slower or more than the fastest "
                "(a quiet machine: under 10%%; a target missed on a busier one may be the machine's)\n",
                share, windows.size(), kSlow);
    return 0;
}
