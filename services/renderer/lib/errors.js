// A failure answered to the caller with its HTTP status, a plain-text reason
// and any headers the status calls for.
"use strict";

class ServiceError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

module.exports = { ServiceError };
