// The lenient readers over any document a server could send.
#include "backend/json_read.h"
#include "fuzz_support.h"

namespace {
// Applies the readers to a value of whatever kind, then to its members or elements. The budget
// counts levels of nesting, not values: siblings each get the same remainder, so width is not
// limited.
void walk(const Json& value, int budget)
{
    if (budget <= 0) {
        return;
    }
    (void)JsonRead::textForm(&value);
    (void)JsonRead::nullableText(&value);
    (void)JsonRead::boolish(&value);
    (void)JsonRead::intOf(&value);
    (void)JsonRead::stringList(&value);
    if (value.is_object()) {
        (void)JsonRead::firstOf(value, {"id", "name", "success", "ok"});
        (void)JsonRead::firstNonBlank(value, {"message", "error", "detail"});
        for (const auto& [key, member] : value.items()) {
            (void)key;
            walk(member, budget - 1);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            walk(element, budget - 1);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    const QString text = fuzzText(data, size);
    (void)JsonRead::parseIntText(text);
    (void)JsonRead::trim(text);
    if (const auto parsed = JsonRead::parse(text)) {
        (void)JsonRead::holdsUnreadableNumber(*parsed);
        // With 64, the root and 63 levels below it are read; a value one level deeper arrives with
        // budget 0 and is skipped, which bounds the recursion.
        walk(*parsed, 64);
        (void)JsonRead::dump(*parsed);
    }
    // libFuzzer expects 0 for an ordinary input, parsed or not.
    return 0;
}
