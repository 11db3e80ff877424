// The simulated node's objects as its SDO server sees them.
//
// Sits in front of the object dictionary and adds what plain entries cannot
// do: "save" and "load" written to 0x1010 and 0x1011 store or forget values
// instead of being kept, writing 0 to 0x1003/0 clears the history, history
// entries beyond the count do not read, and the object-rule fault knobs
// bend access checks and values. Everything else passes through unchanged.
#pragma once

#include "tests/simcn/error_counters.h"
#include "tests/simcn/object_access.h"
#include "tests/simcn/service_knobs.h"
#include "tests/simcn/store_restore.h"

namespace simcn {

class DeviceObjects : public ObjectAccess {
public:
    DeviceObjects(ObjectAccess& objects, StoreRestore& store, ErrorHistory& history, const ServiceKnobs& knobs)
        : objects_(objects), store_(store), history_(history), knobs_(knobs)
    {
    }

    uint32_t read(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override;
    uint32_t write(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override;
    uint32_t get(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override
    {
        return objects_.get(index, sub, out);
    }
    uint32_t set(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override
    {
        return objects_.set(index, sub, data, size);
    }
    uint32_t getDefault(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override
    {
        return objects_.getDefault(index, sub, out);
    }
    std::vector<ObjectKey> entries() override { return objects_.entries(); }
    int limitSide(uint16_t index, uint8_t sub, const uint8_t* data, size_t size) override
    {
        return objects_.limitSide(index, sub, data, size);
    }

private:
    uint32_t writeSignature(uint16_t index, uint8_t sub, const uint8_t* data, size_t size);
    uint32_t writeHistoryCount(const uint8_t* data, size_t size);

    ObjectAccess& objects_;
    StoreRestore& store_;
    ErrorHistory& history_;
    const ServiceKnobs& knobs_;
};

}  // namespace simcn
