// Separate RegExp objects on separate threads, as the listener thread and the
// user-interface thread use them: no state may be shared between objects.
#include "General/RegExp.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(RegExpThreadsTest, SeparateObjectsMatchAtTheSameTime) {
    struct Work {
        std::string pattern;
        std::string hit;
        std::string miss;
        int offset;
    };
    const Work work[] = {
        {"^([a-zA-Z0-9-]+[.])example.com$", "mail.example.com", "a.b.example.com", 0},
        {"^[a-zA-Z0-9-]+([.][a-zA-Z0-9-]+)*$", "smtp.isp.net", "smtp..isp.net", 0},
        {"^([0-9]+[.][0-9]+[.][0-9]+[.][0-9]+)?$", "10.0.0.0", "10.0.0.0/8", 0},
        {"x*(ab|cd)+e", "zzxcdabe", "zzxcdab", 2},
    };
    std::vector<std::thread> threads;
    std::vector<int> failures(std::size(work), 0);
    for (std::size_t t = 0; t < std::size(work); ++t) {
        threads.emplace_back([&, t] {
            const Work& w = work[t];
            for (int round = 0; round < 2000; ++round) {
                RegExp re; // a fresh object per round, compiled while the others match
                if (!re.Compile(w.pattern.c_str()) || re.Match(w.hit.c_str()) != w.offset ||
                    re.Match(w.miss.c_str()) != -1)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < std::size(work); ++t)
        EXPECT_EQ(failures[t], 0) << work[t].pattern;
}
