// Keeps the library non-empty until the runtime core lands.
namespace { [[maybe_unused]] int tarvik_placeholder; }
