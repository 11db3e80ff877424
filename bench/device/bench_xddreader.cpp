// Time to read a generated XDD of about 5 MB into the model.
#include "device/xddmodel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A device description with records of 254 sub-objects each, until the file
// holds at least `bytes`.
std::string WriteLargeXdd(std::size_t bytes)
{
    // The header holds one Device profile with only an identity, then opens the communication
    // profile's ObjectList. The loop appends objects and the closing tags come after it, so the
    // file is well formed at any size.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ISO15745ProfileContainer xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<ISO15745Profile><ProfileHeader><ProfileClassID>Device</ProfileClassID></ProfileHeader>"
        "<ProfileBody xsi:type=\"ProfileBody_Device_Powerlink\" fileName=\"large.xdd\">"
        "<DeviceIdentity><vendorName>Bench</vendorName><vendorID>0x1</vendorID></DeviceIdentity>"
        "</ProfileBody></ISO15745Profile>\n"
        "<ISO15745Profile><ProfileHeader><ProfileClassID>CommunicationNetwork</ProfileClassID></ProfileHeader>"
        "<ProfileBody xsi:type=\"ProfileBody_CommunicationNetwork_Powerlink\"><ApplicationLayers><ObjectList>\n";
    // The longest formatted line, a SubObject, is 133 characters, so 256 bytes leave room and
    // snprintf never truncates.
    char line[256];
    // Objects are appended from 0x2000 until the size reaches `bytes` or the index passes 0xFFFF.
    // The size check only runs between objects, so the file can overshoot by one object: 255
    // SubObject lines of 133 bytes, about 34 KB. At 5 MiB that takes about 155 objects.
    for (unsigned index = 0x2000; xml.size() < bytes && index <= 0xFFFF; ++index) {
        std::snprintf(line, sizeof line,
                      "<Object index=\"%04X\" name=\"Bench_%04X_AU32\" objectType=\"8\" subNumber=\"255\">\n", index,
                      index);
        xml += line;
        for (unsigned sub = 0; sub < 255; ++sub) {
            std::snprintf(line, sizeof line,
                          "<SubObject subIndex=\"%02X\" name=\"Entry_%02Xh\" objectType=\"7\" dataType=\"0007\" "
                          "accessType=\"rw\" defaultValue=\"0x00000000\" PDOmapping=\"no\"/>\n",
                          sub, sub);
            xml += line;
        }
        xml += "</Object>\n";
    }
    xml += "</ObjectList></ApplicationLayers><NetworkManagement><GeneralFeatures NMTCycleTimeMin=\"400\"/>"
           "</NetworkManagement></ProfileBody></ISO15745Profile>\n</ISO15745ProfileContainer>\n";
    // The path is fixed, so each run truncates the same file; the benchmark removes it when it
    // ends.
    const std::string path = "/tmp/quarvel_bench_large.xdd";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
    return path;
}

void BM_ReadLargeXdd(benchmark::State& state)
{
    // The argument is in MiB: Arg(5) gives 5 * 1024 * 1024 = 5242880 bytes.
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    // The file is written once, outside the timed loop, so only reading is measured.
    const std::string path = WriteLargeXdd(bytes);
    std::size_t objects = 0;
    for (auto _ : state) {
        // A fresh model each iteration means every read starts from empty, and its construction is
        // timed as well.
        Quarvel::NodeDescription node;
        if (!node.GenerateDescription(path))
            state.SkipWithError("read failed");
        // Only the last iteration's count is reported. DoNotOptimize keeps the read's result
        // observable.
        objects = node.deviceDescription.applicationLayer.objects.size();
        benchmark::DoNotOptimize(objects);
    }
    state.counters["objects"] = static_cast<double>(objects);
    // Throughput uses the requested size, not the actual file size, which is at least that much.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_ReadLargeXdd)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
