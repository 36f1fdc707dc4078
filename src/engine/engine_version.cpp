// The engine library's version text, so that it exists before its first
// real unit lands.
namespace corvane {
const char* engineVersion() {
    return "2.10.05";
}
} // namespace corvane
