// What an HTTP exchange sends and what it gets back whole.
#ifndef BASE_HTTP_REQUEST_H_
#define BASE_HTTP_REQUEST_H_

#include <string>
#include <vector>

#include "base/http/headers.h"

namespace base::http {

// One field of a multipart/form-data body.
struct MultipartField {
  std::string name;
  std::string data;
  std::string filename;      // empty: a plain field rather than a file
  std::string content_type;  // empty: none sent
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // When not empty the body is these fields as multipart/form-data (and
  // `body` is ignored); the Content-Type with its boundary is set for you.
  std::vector<MultipartField> multipart;

  static Request Get(std::string url) { return Request{"GET", std::move(url), {}, {}, {}}; }
  static Request Post(std::string url, std::string body, std::string_view content_type) {
    Request r{"POST", std::move(url), {}, std::move(body), {}};
    r.headers.Set("Content-Type", content_type);
    return r;
  }
};

// A reply read whole.
struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  std::string url;  // the address that answered, after redirects
};

}  // namespace base::http

#endif  // BASE_HTTP_REQUEST_H_
