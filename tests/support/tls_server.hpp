// HTTPS test servers with certificates made on the spot: a test CA (its PEM
// file is what the client under test is told to trust) and a server
// certificate it signs for one loopback address.
//
//   TestCa ca(dir.path(), "feed-ca");
//   TlsServer feed(ca, "127.0.6.1");
//   feed.on("/v1/...", [](const httplib::Request&, httplib::Response& res) { ... });
//   ... request feed.base() + "/v1/..." trusting ca.pem() ...
//
// A service double answers every path through one handler:
//
//   TlsServer gateway(ca, "127.0.6.11");
//   gateway.answer([](const httplib::Request& req, httplib::Response& res) { ... });
//   ... gateway.seen() ...
//
// Thread-safety: a server answers on a thread of its own; on(), answer(),
// targets() and seen() may be called from any thread while it runs.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pellark::test {

namespace tls_detail {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

inline void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, signed by issuer (itself when
// issuer is null), valid from an hour ago for a day.
inline Cert make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, long serial) {
  Cert cert(X509_new());
  require(cert != nullptr, "new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer ? issuer : cert.get()));
  return cert;
}

inline void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  require(f != nullptr, "open");
  bool ok =
      cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  require(ok, "write");
}

}  // namespace tls_detail

// A certificate authority of the test's own, written as `{name}.pem`.
class TestCa {
 public:
  TestCa(const std::filesystem::path& dir, const std::string& name) : dir_(dir) {
    using namespace tls_detail;
    key_.reset(EVP_EC_gen("P-256"));
    require(key_ != nullptr, "key");
    cert_ = make_cert(key_.get(), name, nullptr, 1);
    add_extension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(cert_.get(), key_.get(), EVP_sha256()) > 0, "sign");
    pem_ = dir / (name + ".pem");
    write_pem(pem_, cert_.get(), nullptr);
  }

  const std::filesystem::path& pem() const { return pem_; }

  // Writes a server certificate for the IP address and its key; answers
  // {certificate file, key file}.
  std::pair<std::filesystem::path, std::filesystem::path> issue(const std::string& ip) const {
    using namespace tls_detail;
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    Cert cert = make_cert(key.get(), ip, cert_.get(), ++serial_);
    add_extension(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), cert_.get(), NID_subject_alt_name, ("IP:" + ip).c_str());
    add_extension(cert.get(), cert_.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid");
    require(X509_sign(cert.get(), key_.get(), EVP_sha256()) > 0, "sign");
    std::string stem = pem_.stem().string() + "-" + ip + "-" + std::to_string(serial_);
    auto cert_file = dir_ / (stem + ".crt");
    auto key_file = dir_ / (stem + ".key");
    write_pem(cert_file, cert.get(), nullptr);
    write_pem(key_file, nullptr, key.get());
    return {cert_file, key_file};
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path pem_;
  tls_detail::Key key_;
  tls_detail::Cert cert_;
  mutable long serial_ = 1;
};

// An HTTPS server on `host` (a loopback address), its certificate signed by
// `ca`, for every method on every path. A request goes to the handler of its
// path given with on(), else to the one given with answer(); without either
// it answers 404. Every request is recorded before it is answered: its target
// (path and query as sent) and what a service double checks (method, the
// headers a forwarder must or must not pass on, body).
class TlsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  struct Seen {
    std::string method, target, authorization, content_type, origin, cookie, token, body;
    httplib::Headers headers = {};  // every header as it came
  };

  // On `port`, or on a free one when 0.
  TlsServer(const TestCa& ca, const std::string& host, int port = 0) : host_(host) {
    auto [cert, key] = ca.issue(host);
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!server_->is_valid()) throw std::runtime_error("TLS server cannot load its certificate");
    server_->set_keep_alive_timeout(1);
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.target, req.get_header_value("Authorization"),
                         req.get_header_value("Content-Type"), req.get_header_value("Origin"),
                         req.get_header_value("Cookie"), req.get_header_value("X-Pellark-Token"), req.body,
                         req.headers});
        auto it = routes_.find(req.path);
        handler = it != routes_.end() ? it->second : fallback_;
      }
      if (handler) {
        handler(req, res);
      } else {
        res.status = 404;
      }
    };
    server_->Get(".*", serve).Post(".*", serve).Put(".*", serve).Patch(".*", serve).Delete(".*", serve);
    port_ = port == 0 ? server_->bind_to_any_port(host_) : (server_->bind_to_port(host_, port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("TLS server cannot bind " + host_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsServer() {
    server_->stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string base() const { return "https://" + host_ + ":" + std::to_string(port_); }
  int port() const { return port_; }

  // The handler of one path (any method).
  TlsServer& on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
    return *this;
  }
  // The handler of every path without one of its own.
  void answer(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
  }

  // Request targets (path and query as sent), in arrival order.
  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : seen_) out.push_back(s.target);
    return out;
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::string host_;
  int port_ = 0;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  Handler fallback_;
  std::vector<Seen> seen_;
};

}  // namespace pellark::test
