// Any bytes as the colour picker's settings file: the recent and favourite lists
// read what they can; image colours only ever name files inside the store.
#include "FuzzSupport.h"

#include "color/VMColorPickerStore.h"

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VMColorPickerStore::resetForTesting();
    VMColorPickerStore& store = VMColorPickerStore::sharedInstance();
    store.setDisableSave(true);
    fuzz::writeFile(store.settingsPath(), data, size);
    store.loadColorSettings();
    return 0;
}
