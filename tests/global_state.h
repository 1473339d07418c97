// One seam for the process-wide values that tests change: the library's statics, the clock
// source, the debug and message-box captures, the player's test hooks and the QUAPLEX_
// environment. A GlobalState saves them all when it is made and puts every one back when it goes
// out of scope, also when a failed assertion ends the test early.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

class GlobalState {
public:
    GlobalState();
    ~GlobalState();
    GlobalState(const GlobalState&) = delete;
    GlobalState& operator=(const GlobalState&) = delete;

private:
    // Saves variable's present value; the destructor writes it back.
    template <class T>
    void Keep(T& variable) {
        restore_.push_back([&variable, saved = variable] { variable = saved; });
    }
    // Saves a value through get and puts it back through set.
    template <class Get, class Set>
    void Keep(Get get, Set set) {
        restore_.push_back([set, saved = get()] { set(saved); });
    }
    void KeepEnvironment(const char* name);

    // Run last kept, first restored.
    std::vector<std::function<void()>> restore_;
};

// Sets an environment variable for this process, or removes it when value is null.
void SetEnvironment(const char* name, const char* value);

// Base of fixtures whose tests change process-wide values.
class GlobalStateTest : public ::testing::Test {
private:
    GlobalState saved_;
};

}  // namespace testsupport
