// The machine's verbs act on the run bound to the calling thread; with none bound they end the
// program with a message that names the cause, not with a null dereference deep in a verb.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "machine/machine.h"

namespace {

constexpr const char* noRunMessage = "machine::current\\(\\) called with no run bound";

struct Unbound {
    const char* name;
    std::function<void()> use;
};

TEST(NoRunBoundDeathTest, AVerbOnAThreadWithNoRunAbortsNamingTheCause) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Unbound cases[] = {
        {"no run was ever bound", [] { machine::setCursorPosition(0, 0); }},
        {"the binder has ended",
         [] {
             {
                 machine::Machine m;
                 const machine::Bind bind(m);
             }
             machine::setCursorPosition(0, 0);
         }},
        {"another thread's run is bound",
         [] {
             machine::Machine m;
             const machine::Bind bind(m);
             std::thread([] { machine::setCursorPosition(0, 0); }).join();
         }},
    };
    for (const Unbound& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.use(), noRunMessage);
    }
}

TEST(NoRunBound, ABoundRunIsTheOneTheVerbsActOn) {
    machine::Machine outer, inner;
    const machine::Bind bindOuter(outer);
    {
        const machine::Bind bindInner(inner);
        machine::setCursorPosition(3, 4);
    }
    machine::setCursorPosition(5, 6);
    EXPECT_EQ(inner.cursor.column, 3);
    EXPECT_EQ(outer.cursor.column, 5);
    EXPECT_EQ(&machine::current(), &outer);
}

}  // namespace
