/*
 * Fills the endpoint record from the deployment values, handing the caller's auth timings to the
 * hosted sign-in endpoint; the two base URLs are copied into strings the record owns.
 */
#include "app/endpoints.h"

#include "backend/endpoint.h"
#include "deployment/values.h"

namespace parlavo::app {

Endpoints Endpoints::from_deployment(auth::Timings const& auth_timings)
{
    return Endpoints{
        .api_base = std::string(deployment::api_base_url()),
        .speech_service = std::string(deployment::speech_service_url()),
        .health = backend::health_url(),
        .hosted_auth = auth::HostedAuthEndpoint::from_deployment(auth_timings),
        .analytics = analytics::CaptureService::deployed(),
    };
}

}
