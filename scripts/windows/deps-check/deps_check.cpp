// One small real use of each library, so a broken or missing piece fails here and not in the launcher.
#include <asio.hpp>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <curl/curl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <toml++/toml.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using ::testing::HasSubstr;

// Checks how curl was built: the TLS backend must be Schannel, zlib must be linked, and the
// protocol list must be exactly http and https.
TEST(Deps, CurlIsSchannelWithZlibAndHttpOnly) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  EXPECT_THAT(std::string(info->ssl_version), HasSubstr("Schannel"));
  EXPECT_NE(info->libz_version, nullptr);
  std::vector<std::string> protocols;
  // The protocol list ends with a null pointer.
  for (auto p = info->protocols; *p; ++p) protocols.emplace_back(*p);
  EXPECT_THAT(protocols, ::testing::UnorderedElementsAre("http", "https"));
}

TEST(Deps, CurlTalksToHttplibOverLoopback) {
  httplib::Server server;
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("привет", "text/plain"); });
  // Binding to any free loopback port avoids clashes; a port above 0 means the bind succeeded.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  // Waits up to 500 x 10 ms = 5 s for the listening thread to come up.
  for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  CURL* curl = curl_easy_init();
  std::string body;
  const std::string url = fmt::format("http://127.0.0.1:{}/hello", port);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // An empty proxy turns off any proxy taken from the environment, so the request really goes to
  // loopback.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // The unary plus turns the captureless lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs; returning n tells curl that every byte was taken.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, n);
    return n;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  // stop makes listen_after_bind return, so the join cannot hang.
  server.stop();
  serving.join();
  // The Cyrillic body checks that UTF-8 bytes pass through server and client unchanged.
  EXPECT_EQ(body, "привет");
}

TEST(Deps, OpenSslDigest) {
  unsigned char digest[32];
  unsigned int len = 0;
  // One-shot SHA-256 of "abc"; EVP_Digest returns 1 on success, and the first byte is compared
  // with a fixed expected value.
  ASSERT_EQ(EVP_Digest("abc", 3, digest, &len, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(len, 32u);
  EXPECT_EQ(digest[0], 0xba);
  // The version string must come from the OpenSSL 3 series.
  EXPECT_THAT(std::string(OpenSSL_version(OPENSSL_VERSION)), HasSubstr("OpenSSL 3"));
}

TEST(Deps, ZipRoundTrip) {
  const auto path = (std::filesystem::temp_directory_path() / "kl-deps-check.zip").string();
  // Clears leftovers first, because ZIP_EXCL makes zip_open fail if the file already exists.
  std::filesystem::remove(path);
  int error = 0;
  zip_t* out = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  ASSERT_NE(out, nullptr);
  static const char text[] = "содержимое";
  // sizeof - 1 leaves out the terminating zero; freep 0 stops libzip from freeing the static
  // buffer.
  zip_source_t* src = zip_source_buffer(out, text, sizeof text - 1, 0);
  // The UTF-8 flag stores the Cyrillic entry name as UTF-8, which the read-back by the same name
  // then checks.
  ASSERT_GE(zip_file_add(out, "папка/файл.txt", src, ZIP_FL_ENC_UTF_8), 0);
  ASSERT_EQ(zip_close(out), 0);

  zip_t* in = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(in, nullptr);
  zip_file_t* f = zip_fopen(in, "папка/файл.txt", 0);
  ASSERT_NE(f, nullptr);
  // Zero-filled and larger than the 20-byte text, so the bytes read, which carry no terminator,
  // still form a C string for EXPECT_STREQ.
  char buf[64] = {};
  EXPECT_EQ(zip_fread(f, buf, sizeof buf), static_cast<zip_int64_t>(sizeof text - 1));
  zip_fclose(f);
  zip_close(in);
  EXPECT_STREQ(buf, text);
  EXPECT_STRNE(zip_libzip_version(), "");
  std::filesystem::remove(path);
}

TEST(Deps, ZlibRoundTrip) {
  const std::string text(1000, 'k');
  // compressBound gives the worst-case output size; compress then lowers packed_len to the real
  // size, which uncompress uses.
  uLongf packed_len = compressBound(text.size());
  std::vector<Bytef> packed(packed_len);
  ASSERT_EQ(compress(packed.data(), &packed_len, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
  std::string back(text.size(), '\0');
  uLongf back_len = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_len, packed.data(), packed_len), Z_OK);
  EXPECT_EQ(back, text);
}

TEST(Deps, WebpAndStbImages) {
  // A 2 x 2 RGBA image whose last pixel is half transparent, so the lossless round trip checks
  // alpha as well as colour.
  const unsigned char rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128};
  uint8_t* webp = nullptr;
  // Stride 8 = 2 pixels x 4 bytes per row.
  const size_t webp_len = WebPEncodeLosslessRGBA(rgba, 2, 2, 8, &webp);
  ASSERT_GT(webp_len, 0u);
  int w = 0, h = 0;
  uint8_t* decoded = WebPDecodeRGBA(webp, webp_len, &w, &h);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + 16), std::vector<uint8_t>(rgba, rgba + 16));
  WebPFree(decoded);
  WebPFree(webp);
  EXPECT_GT(WebPGetDecoderVersion(), 0);

  std::vector<unsigned char> png;
  // stb hands the PNG over in chunks through the callback; the ctx pointer is the vector they are
  // appended to.
  stbi_write_png_to_func([](void* ctx, void* data, int n) {
    auto* out = static_cast<std::vector<unsigned char>*>(ctx);
    out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + n);
  }, &png, 2, 2, 4, rgba, 8);
  int channels = 0;
  // Asks for 4 channels, so the result can be compared byte for byte with the RGBA input.
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 16), std::vector<unsigned char>(rgba, rgba + 16));
  stbi_image_free(pixels);
}

TEST(Deps, HeaderOnlyLibraries) {
  EXPECT_EQ(nlohmann::json::parse(R"({"ключ": [1, 2]})")["ключ"][1], 2);
  EXPECT_EQ(toml::parse("name = \"Кельвора\"")["name"].value_or(std::string{}), "Кельвора");
  // Padding counts characters, not bytes: the 4-letter word gets 2 spaces to reach width 6, while
  // its 8 UTF-8 bytes would already exceed 6.
  EXPECT_EQ(fmt::format("{:<6}|{:%Y}", "Вход", std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}), "Вход  |2024");
  asio::io_context io;
  // A 1 ms timer; io.run returns once the handler has run, and fired is true only if the wait
  // ended without an error.
  asio::steady_timer timer(io, std::chrono::milliseconds(1));
  bool fired = false;
  timer.async_wait([&](const asio::error_code& ec) { fired = !ec; });
  io.run();
  EXPECT_TRUE(fired);
}

TEST(Deps, TbbParallelFor) {
  std::atomic<long long> sum{0};
  // Each chunk sums into a local first and touches the atomic once, so threads rarely contend.
  tbb::parallel_for(tbb::blocked_range<int>(0, 100000), [&](const tbb::blocked_range<int>& r) {
    long long part = 0;
    for (int i = r.begin(); i != r.end(); ++i) part += i;
    sum += part;
  });
  // 0 + 1 + ... + 99999 = 99999 x 100000 / 2 = 4999950000.
  EXPECT_EQ(sum.load(), 4999950000LL);
}

TEST(Deps, IcuCaseMappingPropertiesAndData) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8("Привет, мир ёж");
  UChar upper[64];
  // Uppercasing with the Russian locale, covering the letter ё as well.
  const int32_t n = u_strToUpper(upper, 64, text.getBuffer(), text.length(), "ru", &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string out;
  icu::UnicodeString(upper, n).toUTF8String(out);
  EXPECT_EQ(out, "ПРИВЕТ, МИР ЁЖ");
  // Whitespace and letter/digit properties are checked on characters outside ASCII: two non-ASCII
  // spaces, a Cyrillic letter and a non-Latin digit.
  EXPECT_TRUE(u_isUWhiteSpace(0x3000) && u_isUWhiteSpace(0x00A0));
  EXPECT_FALSE(u_isUWhiteSpace(0x0416));
  EXPECT_TRUE(u_isalpha(0x0416) && u_isdigit(0x0663));
  // Locale display names live in the data library, not in the common one.
  UChar name[64];
  // Fails unless the ICU data library with locale display names is present and loaded.
  const int32_t len = uloc_getDisplayLanguage("ru", "ru", name, 64, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.clear();
  icu::UnicodeString(name, len).toUTF8String(out);
  EXPECT_EQ(out, "русский");
}

TEST(Deps, GlfwAndEpoxyLink) {
  // A window needs a display; the program start-up check covers that. Here: the libraries link.
  EXPECT_THAT(std::string(glfwGetVersionString()), HasSubstr("3.3"));
  EXPECT_THAT(std::string(glfwGetVersionString()), HasSubstr("WGL"));
  // Tests extension-name matching in a space-separated list and that the glClear entry point
  // exists; neither needs a GL context.
  EXPECT_TRUE(epoxy_extension_in_string("GL_ARB_a GL_ARB_vertex_buffer_object", "GL_ARB_vertex_buffer_object"));
  EXPECT_NE(epoxy_glClear, nullptr);
}

TEST(Deps, ImguiFrameWithFontAtlas) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini left behind
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // packs through stb rect_pack and truetype
  ASSERT_NE(pixels, nullptr);
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 1.0f / 60.0f;
  std::string text = "Привет";
  for (int frame = 0; frame < 2; ++frame) {  // a new window is hidden on its first frame
    ImGui::NewFrame();
    ImGui::Begin("Окно");
    ImGui::InputText("##text", &text);
    ImGui::End();
    ImGui::Render();
  }
  // Vertices in the draw data show that the font atlas, the window and the text input all went
  // through rendering.
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  ImGui::DestroyContext();
  // The backends are inside libimgui.a.
  EXPECT_NE(reinterpret_cast<void*>(&ImGui_ImplGlfw_InitForOpenGL), nullptr);
  EXPECT_NE(reinterpret_cast<void*>(&ImGui_ImplOpenGL3_Init), nullptr);
}
