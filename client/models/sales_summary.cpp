/*
 * Builds a sales summary from two required whole numbers in JSON.
 */
#include "models/sales_summary.h"

namespace kelmora {

SalesSummary SalesSummary::fromJson(const Json &json)
{
    return SalesSummary(json::requireInteger(json, "count"), json::requireInteger(json, "totalCents"));
}

} // namespace kelmora
