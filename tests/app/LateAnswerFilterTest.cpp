// A first-link reply that no command of ours waits for is the product asking for an update only when
// no exchange of ours came just before it: a slow product's late answer to our own link is not.
#include <gtest/gtest.h>

#include "app/window/LateAnswerFilter.h"

namespace qxr::test {
namespace {

using namespace std::chrono_literals;

TEST(LateAnswerFilterTest, OnlyAReplyWellAfterOurLastExchangeIsTheProductsRequest) {
    const auto t0 = LateAnswerFilter::Clock::now();
    LateAnswerFilter filter;
    EXPECT_TRUE(filter.IsProductRequest(t0)) << "nothing of ours yet";
    filter.OurExchangeEnded(t0);
    const struct {
        std::chrono::milliseconds after;
        bool request;
    } rows[] = {{0ms, false}, {2500ms, false}, {4999ms, false}, {5000ms, true}, {60s, true}};
    for (const auto& row : rows) EXPECT_EQ(filter.IsProductRequest(t0 + row.after), row.request) << row.after.count();
    // Each exchange of ours starts the quiet time again.
    filter.OurExchangeEnded(t0 + 10s);
    EXPECT_FALSE(filter.IsProductRequest(t0 + 12s));
}

}  // namespace
}  // namespace qxr::test
