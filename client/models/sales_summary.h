#pragma once

#include "core/json.h"

#include <QtGlobal>

namespace kelmora {

// The back end's figures over stored sales: how many and their total, in
// whole cents (GET reports/sales-summary).
class SalesSummary
{
public:
    SalesSummary(qint64 count, qint64 totalCents) : m_count(count), m_totalCents(totalCents) {}

    // {"count": N, "totalCents": C}; TypeError for anything else.
    static SalesSummary fromJson(const Json &json);

    qint64 count() const { return m_count; }
    qint64 totalCents() const { return m_totalCents; }

private:
    qint64 m_count;
    qint64 m_totalCents;
};

} // namespace kelmora
