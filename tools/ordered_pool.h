// Runs jobs 0 .. n - 1 on worker threads and hands their results out in job order, at most a
// window of jobs ahead of the consumer. With one thread the jobs run in Next() itself. Results
// are the same whatever the thread count: each job depends on its index alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

template <typename Result>
class OrderedPool {
public:
    OrderedPool(size_t jobs, unsigned threads, std::function<Result(size_t)> work)
        : jobs_(jobs), work_(std::move(work)) {
        if (threads <= 1) return;
        window_ = 2 * size_t(threads);
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Run(); });
    }
    ~OrderedPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The result of the next job in order (call at most `jobs` times).
    Result Next() {
        const size_t index = consumed_;
        if (workers_.empty()) {
            ++consumed_;
            return work_(index);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return ready_.count(index) > 0; });
        Result r = std::move(ready_[index]);
        ready_.erase(index);
        ++consumed_;
        lock.unlock();
        wake_.notify_one();  // one more job may start: waking every worker only makes them queue
        return r;
    }

private:
    void Run() {
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || (claimed_ < jobs_ && claimed_ < consumed_ + window_); });
                if (stop_) return;
                index = claimed_++;
            }
            Result r = work_(index);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_.emplace(index, std::move(r));
            }
            done_.notify_one();  // only the consumer waits here
        }
    }

    const size_t jobs_;
    std::function<Result(size_t)> work_;
    size_t window_ = 1;
    size_t claimed_ = 0, consumed_ = 0;
    bool stop_ = false;
    std::map<size_t, Result> ready_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
};
