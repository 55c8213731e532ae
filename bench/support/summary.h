#pragma once

#include <vector>

// How one figure varied over the runs of a benchmark.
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

}
