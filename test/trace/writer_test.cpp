// The trace's writer and records, without a VM: a full buffer drops and counts,
// never blocks; the drop count lands in the trace before the next record; texts
// become JSON within the bytes they were given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record.h"
#include "writer.h"

namespace {

using zvtrace::Json;
using zvtrace::Writer;

// A sink that holds the writer's thread until it is opened, and keeps every batch.
class GatedSink {
public:
    void operator()(const std::string &text) {
        std::unique_lock<std::mutex> lock(mu_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        text_ += text;
        changed_.notify_all();
    }
    void open() {
        std::lock_guard<std::mutex> lock(mu_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until the writer's thread is inside the sink with its first batch.
    void awaitEntered() {
        std::unique_lock<std::mutex> lock(mu_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::minutes(2), [this] { return entered_; }));
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mu_);
        return text_;
    }
    // Waits until the sink has taken text that ends with end.
    void awaitEnd(const std::string &end) {
        std::unique_lock<std::mutex> lock(mu_);
        ASSERT_TRUE(changed_.wait_for(lock, std::chrono::minutes(2), [&] {
            return text_.size() >= end.size() && text_.compare(text_.size() - end.size(), end.size(), end) == 0;
        }));
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    bool open_ = false, entered_ = false;
    std::string text_;
};

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

TEST(TraceWriter, AFullBufferDropsAndCountsAndTheCountComesBeforeTheNextRecord) {
    GatedSink sink;
    // Room for four records of "rN" plus a newline (3 bytes each): 12 bytes.
    Writer w(12, [&sink](const std::string &t) { sink(t); });
    ASSERT_TRUE(w.push("r0"));  // the writer's thread takes this one and is held in the sink
    sink.awaitEntered();
    std::vector<bool> kept;
    for (int i = 1; i <= 7; i++) kept.push_back(w.push("r" + std::to_string(i)));
    // Four fit while the thread is held; the three after them are dropped, never waited for.
    EXPECT_EQ((std::vector<bool>{true, true, true, true, false, false, false}), kept);
    EXPECT_EQ(3u, w.dropped());
    sink.open();
    w.finish();  // takes everything left, then the count not yet reported
    std::vector<std::string> got = lines(sink.text());
    ASSERT_EQ(6u, got.size()) << sink.text();
    EXPECT_EQ("r0", got[0]);
    EXPECT_EQ("r4", got[4]);
    EXPECT_NE(std::string::npos, got[5].find("\"dropped\":3")) << got[5];
}

TEST(TraceWriter, TheDropCountIsWrittenBeforeTheFirstRecordThatFitsAgain) {
    GatedSink sink;
    Writer w(6, [&sink](const std::string &t) { sink(t); });
    ASSERT_TRUE(w.push("a"));
    sink.awaitEntered();
    EXPECT_TRUE(w.push("b"));
    EXPECT_TRUE(w.push("c"));
    EXPECT_TRUE(w.push("d"));
    EXPECT_FALSE(w.push("e"));  // 6 bytes queued: full
    sink.open();
    // Once the thread has emptied the buffer, the next record goes in behind the count of what was lost.
    sink.awaitEnd("d\n");
    ASSERT_TRUE(w.push("f"));
    w.finish();
    std::vector<std::string> got = lines(sink.text());
    std::vector<std::string> names;
    for (const std::string &l : got) names.push_back(l.find("dropped") != std::string::npos ? "drop" : l);
    ASSERT_EQ(6u, names.size()) << sink.text();
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}),
              std::vector<std::string>(names.begin(), names.begin() + 4));
    EXPECT_EQ("drop", names[4]);
    EXPECT_NE(std::string::npos, got[4].find("\"dropped\":1")) << got[4];
    EXPECT_EQ("f", names[5]);
}

TEST(TraceWriter, AfterFinishRecordsGoStraightToTheSink) {
    std::string out;
    Writer w(1 << 20, [&out](const std::string &t) { out += t; });
    w.push("before");
    w.finish();
    w.push("after");
    EXPECT_EQ("before\nafter\n", out);
}

TEST(TraceWriter, ManyThreadsLoseNothingWhileThereIsRoom) {
    std::atomic<long> written{0};
    {
        Writer w(64 << 20, [&written](const std::string &t) {
            for (char c : t) written += c == '\n';
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++) {
            threads.emplace_back([&w] {
                for (int i = 0; i < 5000; i++) w.push("{\"i\":" + std::to_string(i) + "}");
            });
        }
        for (auto &t : threads) t.join();
        EXPECT_EQ(0u, w.dropped());
    }  // the destructor finishes
    EXPECT_EQ(8 * 5000, written.load());
}

std::string textOf(const char *s, std::size_t max) {
    Json j;
    j.begin();
    j.text("v", s, max);
    j.end();
    return j.text();
}

// Each row: the bytes given, the bound, the JSON made of them.
struct TextCase {
    std::string bytes;
    std::size_t max;
    std::string json;
};

TEST(TraceRecord, TextsBecomeJsonWithinTheirBytes) {
    const std::vector<TextCase> cases = {
        {std::string("abc\0def", 7), 7, R"({"v":"abc"})"},             // to the first NUL
        {"abcdef", 3, R"({"v":"abc","vUnterminated":true})"},          // no NUL within the bound: marked
        {std::string("abc\0", 4), 3, R"({"v":"abc","vUnterminated":true})"},  // the NUL one past the bound
        {std::string("ab\0", 3), 3, R"({"v":"ab"})"},                  // the NUL at the bound's last byte
        {std::string("", 1), 0, R"({"v":"","vUnterminated":true})"},   // a bound of 0 reads nothing
        {"q\"b\\s", 5, R"({"v":"q\"b\\s","vUnterminated":true})"},
        {"l\n\t\r\x01", 5, R"({"v":"l\n\t\r\u0001","vUnterminated":true})"},
        {"\xC3\xA9t\xC3\xA9", 5, "{\"v\":\"\xC3\xA9t\xC3\xA9\",\"vUnterminated\":true}"},  // UTF-8 stays
        {"\xF0\x9F\x98\x80", 4, "{\"v\":\"\xF0\x9F\x98\x80\",\"vUnterminated\":true}"},
        {"\xC3", 1, "{\"v\":\"\xEF\xBF\xBD\",\"vUnterminated\":true}"},  // a sequence cut by the bound
        {"\xFF\x80", 2, "{\"v\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"vUnterminated\":true}"},
        {"\xC0\x80", 2, "{\"v\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"vUnterminated\":true}"},  // overlong NUL
        {"\xED\xA0\x80", 3, "{\"v\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"vUnterminated\":true}"},  // surrogate
    };
    for (const TextCase &c : cases) {
        // The bytes sit in a buffer exactly as long as the bound (plus what follows in the row), so that a
        // read past the bound is a read past the buffer under the sanitizer.
        std::vector<char> buf(c.bytes.begin(), c.bytes.end());
        buf.resize(c.max);
        EXPECT_EQ(c.json, textOf(buf.data(), c.max)) << "bytes of length " << c.bytes.size() << ", bound " << c.max;
    }
}

TEST(TraceRecord, BytesGoInAsLengthAndHashAndOnlyWhenAskedAsHex) {
    const unsigned char b[] = {0x00, 0xff, 0x10};
    Json j;
    j.begin();
    j.key("d");
    j.bytes(b, sizeof b, false);
    j.key("e");
    j.bytes(b, sizeof b, true);
    j.key("z");
    j.bytes(b, 0, true);
    j.end();
    char h[24];
    std::snprintf(h, sizeof h, "%016llx", static_cast<unsigned long long>(zvtrace::fnv1a(b, 3)));
    EXPECT_EQ(std::string("{\"d\":{\"length\":3,\"fnv1a\":\"") + h + "\"},\"e\":{\"length\":3,\"fnv1a\":\"" + h +
                  "\",\"hex\":\"00ff10\"},\"z\":{\"length\":0,\"fnv1a\":\"cbf29ce484222325\",\"hex\":\"\"}}",
              j.text());
    // FNV-1a's published value for "a".
    EXPECT_EQ(0xaf63dc4c8601ec8cull, zvtrace::fnv1a("a", 1));
}

}  // namespace
