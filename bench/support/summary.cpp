#include "summary.h"

#include <algorithm>
#include <cmath>

namespace parlavo::bench {

namespace {

double at_share(std::vector<double> const& sorted, double share)
{
    auto const rank = static_cast<std::size_t>(std::max(1.0, std::ceil(share * static_cast<double>(sorted.size()))));
    return sorted[rank - 1];
}

}

Spread spread_of(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::ranges::sort(values);
    return {values.front(), at_share(values, 0.5), at_share(values, 0.9), values.back()};
}

}
