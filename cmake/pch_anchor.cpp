// The source of the target that makes the layers' precompiled header
// (src/CMakeLists.txt); it holds nothing itself.
namespace {
[[maybe_unused]] constexpr int kPchAnchor = 0;
}
