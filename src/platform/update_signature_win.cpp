/*
 * Accepts a new build only when Windows' Authenticode check passes for it and its signer's subject
 * name equals that of the running executable. Each check is a Verification object that calls
 * WinVerifyTrust on construction and closes the kept state in its destructor. signer_subject reads
 * the signer's own certificate out of that state, so the returned pointer lives only as long as
 * the object. verify_update_file verifies the reference first, then the candidate, and compares
 * the two subjects while both objects are still alive.
 */
#include "platform/update_signature.hpp"

#include "platform/folders.hpp"
#include "platform/win_error.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <optional>
#include <string_view>

namespace kelvoran::platform {

namespace {

constexpr std::string_view TEXT_RUNNING_UNSIGNED =
    "текущая сборка лаунчера не подписана, поэтому новой сборке нечем подтвердить издателя";
constexpr std::string_view TEXT_UNSIGNED = "файл не подписан";
constexpr std::string_view TEXT_INVALID = "подпись файла недействительна: {}";
constexpr std::string_view TEXT_OTHER_SIGNER = "файл подписан другим издателем";

std::string with_detail(std::string_view format, const std::string& detail) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on std::string::replace here.
  const size_t at = format.find("{}");
  // When format has no "{}", at is npos, the whole format is kept and the detail is appended at
  // its end.
  std::string out(format.substr(0, at));
  out += detail;
  if (at != std::string_view::npos) out += format.substr(at + 2);
  return out;
}

// The system's words and the code itself, which is what a support request needs.
std::string trust_error(LONG status) {
  char code[16];
  // After the cast a negative status still prints as eight hex digits; "0x", the digits and the
  // terminator fit the 16-byte buffer.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return system_error_text(static_cast<DWORD>(status)) + " (" + code + ")";
}

// One Authenticode verification, kept open so the signer can be read.
class Verification {
 public:
  explicit Verification(const std::filesystem::path& file) : path_(file.wstring()) {
    file_.cbStruct = sizeof(file_);
    file_.pcwszFilePath = path_.c_str();
    data_.cbStruct = sizeof(data_);
    data_.dwUIChoice = WTD_UI_NONE;
    // Players may be offline; the chain itself is still checked.
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    // VERIFY keeps the provider state in hWVTStateData so the signer can be read afterwards; the
    // destructor must release it with CLOSE.
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    status_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  ~Verification() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  // Copies are refused because two objects would close the same state twice.
  Verification(const Verification&) = delete;
  Verification& operator=(const Verification&) = delete;

  LONG status() const { return status_; }

  // The subject of the certificate that signed the file (valid while this lives).
  const CERT_NAME_BLOB* signer_subject() const {
    // A failed verification leaves no signer to trust, so callers get null.
    if (status_ != ERROR_SUCCESS) return nullptr;
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
    if (provider == nullptr) return nullptr;
    // Signer 0 of the primary signature; entry 0 of its chain is the certificate that signed the
    // file.
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr) return nullptr;
    PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
    if (cert == nullptr || cert->pCertInfo == nullptr) return nullptr;
    return &cert->pCertInfo->Subject;
  }

 private:
  std::wstring path_;
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_{};
  WINTRUST_DATA data_{};
  LONG status_ = 0;
};

}  // namespace

UpdateTrust launcher_update_trust() {
  UpdateTrust trust;
  if (auto exe = executable_path()) trust.signer_reference = *exe;
  return trust;
}

bool update_signature_is_detached() { return false; }

std::expected<void, std::string> verify_update_file(const std::filesystem::path& file,
                                                    std::span<const std::uint8_t>, const UpdateTrust& trust) {
  if (trust.signer_reference.empty()) return std::unexpected(std::string(TEXT_RUNNING_UNSIGNED));
  // The running executable's own signer is the only accepted one; if it cannot be verified, no
  // update can be.
  Verification reference(trust.signer_reference);
  const CERT_NAME_BLOB* accepted = reference.signer_subject();
  if (accepted == nullptr) return std::unexpected(std::string(TEXT_RUNNING_UNSIGNED));

  Verification candidate(file);
  LONG status = candidate.status();
  // These statuses mean no usable signature was found, reported as unsigned rather than invalid.
  if (status == TRUST_E_NOSIGNATURE || status == TRUST_E_SUBJECT_FORM_UNKNOWN || status == TRUST_E_PROVIDER_UNKNOWN)
    return std::unexpected(std::string(TEXT_UNSIGNED));
  if (status != ERROR_SUCCESS)
    return std::unexpected(with_detail(TEXT_INVALID, trust_error(status)));
  const CERT_NAME_BLOB* subject = candidate.signer_subject();
  if (subject == nullptr)
    return std::unexpected(with_detail(TEXT_INVALID, trust_error(TRUST_E_NO_SIGNER_CERT)));
  // Both blobs are DER; equal bytes mean the same subject.
  if (!CertCompareCertificateName(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(subject),
                                  const_cast<CERT_NAME_BLOB*>(accepted)))
    return std::unexpected(std::string(TEXT_OTHER_SIGNER));
  return {};
}

}  // namespace kelvoran::platform
