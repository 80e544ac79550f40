#pragma once
// Tells the product's own request for an update (a first-link reply nobody asked for) from a late
// answer to a link of ours: a slow product still answers our first links after the run gave up on
// them, and each such answer would be taken for the product asking, linking and reading its
// encryption flag on its own. Only a reply with no exchange of ours in the last seconds is taken.
#include <chrono>
#include <optional>

namespace qxr {

class LateAnswerFilter {
  public:
    using Clock = std::chrono::steady_clock;
    // A product that answers later than this after our last exchange is too slow to update anyway:
    // the first link waits a second for its answer.
    static constexpr auto kQuietBefore = std::chrono::seconds(5);

    // We sent bytes to the product at `when`.
    void OurExchangeEnded(Clock::time_point when) { m_lastExchange = when; }
    // A first-link reply came at `when` with no command of ours waiting for it: true when it is the
    // product's own request, false when it is a late answer to us.
    bool IsProductRequest(Clock::time_point when) const {
        return !m_lastExchange || when - *m_lastExchange >= kQuietBefore;
    }

  private:
    std::optional<Clock::time_point> m_lastExchange;
};

}  // namespace qxr
