// The native window and the toolkit glue live here.
namespace kelvoran::ui {}
