#include "net/random_bytes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Requests smaller than, equal to and larger than the pool, and ones that
// cross a refill: every byte comes once, so no two results repeat.
TEST(RandomBytes, RequestsOfAnySizeGetFreshBytes) {
    std::set<std::string> seen;
    for (std::size_t size : {4u, 16u, 255u, 256u, 257u, 1000u, 4u, 4u}) {
        std::string out(size, '\0');
        ASSERT_TRUE(net::randomBytes(out.data(), out.size())) << size;
        EXPECT_TRUE(seen.insert(out).second) << "repeated " << size << " bytes";
        EXPECT_NE(out, std::string(size, '\0')) << size;
    }
    EXPECT_TRUE(net::randomBytes(nullptr, 0));
}

}  // namespace
