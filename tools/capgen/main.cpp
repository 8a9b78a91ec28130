// skerrow-capgen: writes a capture (pcap or MPEG-TS with MPE) from a JSON description.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/src/log.hpp"
#include "tools/capgen/capgen.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Capture generator: FLUTE sessions in virtual time to pcap or MPEG-TS"};
    std::string description, pcap, ts, ts_bps, manifest, data_dir;
    unsigned pid = 0x100;
    app.add_option("description", description, "JSON description of the capture")->required();
    app.add_option("--pcap", pcap, "write a classic pcap (Ethernet, microseconds)");
    app.add_option("--ts", ts, "write an MPEG-TS file (IPv4 in MPE sections)");
    app.add_option("--ts-pid", pid, "PID of the MPE stream")->check(CLI::Range(0x20, 0x1FFE));
    app.add_option("--ts-bps", ts_bps, "write the TS file's constant bitrate (bit/s), which replays it in real time");
    app.add_option("--manifest", manifest, "write one JSON line per datagram (what was sent)");
    app.add_option("--data-dir", data_dir, "folder of the relative file paths (default: the description's folder)");
    CLI11_PARSE(app, argc, argv);
    common::log::init_from_env();
    // The sender's per-transfer lines are for debugging; a plain run only reports problems.
    if (!std::getenv("SKERROW_LOG")) common::log::set_filter("warn");
    if (pcap.empty() && ts.empty() && ts_bps.empty()) {
        std::cerr << "nothing to write: give --pcap and/or --ts\n";
        return 2;
    }
    std::ifstream in(description, std::ios::binary);
    if (!in) {
        std::cerr << "cannot open " << description << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::filesystem::path dir = data_dir.empty() ? std::filesystem::path(description).parent_path() : std::filesystem::path(data_dir);
    auto spec = skerrow::capgen::read_description(text.str(), dir);
    if (!spec.ok()) {
        std::cerr << description << ": " << spec.error().message << "\n";
        return 1;
    }
    auto cap = skerrow::capgen::generate(*spec);
    if (!cap.ok()) {
        std::cerr << "generation failed: " << cap.error().message << "\n";
        return 1;
    }
    const auto write = [](const std::string& path, std::span<const std::uint8_t> bytes) {
        auto r = skerrow::capgen::write_file(path, bytes);
        if (!r.ok()) std::cerr << path << ": " << r.error().message << "\n";
        return r.ok();
    };
    if (!pcap.empty() && !write(pcap, skerrow::capgen::pcap_bytes(*cap))) return 1;
    if (!ts.empty() || !ts_bps.empty()) {
        const std::uint64_t bps = skerrow::capgen::ts_rate(*cap);
        if (!ts.empty() && !write(ts, skerrow::capgen::ts_bytes(*cap, bps, static_cast<std::uint16_t>(pid)))) return 1;
        if (!ts_bps.empty()) {
            const std::string rate = std::to_string(bps) + "\n";
            if (!write(ts_bps, std::span(reinterpret_cast<const std::uint8_t*>(rate.data()), rate.size()))) return 1;
        }
        std::cout << "TS at " << bps << " bit/s\n";
    }
    if (!manifest.empty()) {
        const auto m = skerrow::capgen::manifest_jsonl(*cap);
        if (!write(manifest, std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()))) return 1;
    }
    for (std::size_t i = 0; i < cap->stats.size(); ++i) {
        const auto& s = cap->stats[i];
        const auto& ss = cap->sessions[i];
        std::cout << "session " << i << (ss.naci ? " NACI" : "") << " (" << ss.group << ":" << ss.port << " tsi " << ss.tsi << "): " << s.produced << " packets, " << s.dropped << " dropped, "
                  << s.reordered << " reordered\n";
    }
    std::cout << cap->datagrams.size() << " datagrams written\n";
    return 0;
}
