#pragma once
// --trace: every frame sent and received on every port, as JSON lines with a monotonic time stamp,
// so a support engineer can see what was on the wire after the fact.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "protocol/EngineEvents.h"

namespace qxr {

// One trace line (without its line feed): time in seconds since the trace began, port, direction,
// the bytes as hex, and each whole command frame in them decoded: its command (sent) or reply
// (received) code and name, its INFO byte count and whether its checksum holds.
std::string TraceLine(double seconds, std::string_view port, FrameDirection direction, const uint8_t* bytes,
                      size_t length);

// One file for all ports; the port threads write through one lock, a line at a time.
class TraceWriter {
  public:
    // Throws std::runtime_error naming the file when it cannot be created.
    explicit TraceWriter(const std::filesystem::path& path);

    void Write(std::string_view port, FrameDirection direction, const uint8_t* bytes, size_t length);
    // A line of its own for a received reply that was not acted upon: {"t":..,"port":..,"ignored":why}.
    void Ignored(std::string_view port, std::string_view why);
    // A line of its own for how the exchange goes on: {"t":..,"port":..,"note":text}.
    void Note(std::string_view port, std::string_view note);

  private:
    void Remark(std::string_view port, std::string_view key, std::string_view text);

    std::mutex m_mutex;
    std::ofstream m_file;
    std::chrono::steady_clock::time_point m_begin = std::chrono::steady_clock::now();
};

// The engine's wire events of one port into a trace.
class TraceObserver : public EngineObserver {
  public:
    TraceObserver(TraceWriter& writer, std::string port) : m_writer(writer), m_port(std::move(port)) {}
    void OnWire(FrameDirection direction, const uint8_t* bytes, size_t length) override {
        m_writer.Write(m_port, direction, bytes, length);
    }
    void OnReplyIgnored(const std::string& why) override { m_writer.Ignored(m_port, why); }
    void OnNote(const std::string& note) override { m_writer.Note(m_port, note); }

  private:
    TraceWriter& m_writer;
    std::string m_port;
};

}  // namespace qxr
