#pragma once

#include <string>
#include <vector>

// How one figure varied over the runs of a benchmark, and the heading that says how the
// figures were made.
namespace parlavo::bench {

struct Spread {
    double min = 0;
    double median = 0;
    double p90 = 0;
    double max = 0;
};

// Nearest rank: the median and the 90th percentile are values that occurred. Empty values
// give zeros.
Spread spread_of(std::vector<double> values);

// Prints the command that runs this benchmark as it was started, and the machine's load
// averages, so that the figures below can be made again and set beside others made on a
// machine as busy.
void print_heading(int argc, char** argv);

}
