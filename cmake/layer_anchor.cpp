// Gives every layer library at least one object, so a layer whose folder is
// still empty keeps its place in the link chain.
namespace {
[[maybe_unused]] constexpr int kLayerAnchor = 0;
}
