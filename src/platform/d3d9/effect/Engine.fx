//--------------------------------------------------------------------------------------
// Engine effect (resource 102)
//
// Scene pass: transforms positions and normals by the world matrix, positions on by the
// view-projection matrix, and lights each vertex with one directional light:
//     colour = MaterialAmbient + max(0, N . lhtDir.xyz) * MaterialDiffuse, alpha 1.
// The first two texture coordinates pass through; the fixed texture stages do the rest.
//
// Shadow pass: kept for the shadow-map technique; the engine does not select it.
//--------------------------------------------------------------------------------------

#define SHADOW_EPSILON 0.00005f
#define SMAP_SIZE 512

//--------------------------------------------------------------------------------------
// Light
//--------------------------------------------------------------------------------------
float4 lhtDir = { 0.0f, 0.0f, -1.0f, 1.0f };     // direction towards the light
float4 lhtPos = { 0.0f, 0.0f, 0.0f, 1.0f };      // light position (shadow technique)
float4 lightDiffuse = { 0.6f, 0.6f, 0.6f, 1.0f };
float4 lightAmbient = { 0.3f, 0.3f, 0.3f, 1.0f };
float g_fCosTheta = 0.7f;                        // cosine of the spot cone (shadow technique)

//--------------------------------------------------------------------------------------
// Material
//--------------------------------------------------------------------------------------
float4 MaterialAmbient : MATERIALAMBIENT = { 0.1f, 0.1f, 0.1f, 1.0f };
float4 MaterialDiffuse : MATERIALDIFFUSE = { 0.8f, 0.8f, 0.8f, 1.0f };
float4 g_vMaterial = { 1.0f, 1.0f, 1.0f, 1.0f };

//--------------------------------------------------------------------------------------
// Transforms
//--------------------------------------------------------------------------------------
float4x4 g_mWorld : WORLD;
float4x4 g_mViewProj : VIEWPROJECTION;
float4x4 g_mLightViewProj;

//--------------------------------------------------------------------------------------
// Textures and samplers
//--------------------------------------------------------------------------------------
texture g_txScene;
texture g_txShadow;

sampler2D g_samScene = sampler_state
{
    Texture = <g_txScene>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
};

sampler2D g_samShadow = sampler_state
{
    Texture = <g_txShadow>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = Point;
    AddressU = Clamp;
    AddressV = Clamp;
};

//--------------------------------------------------------------------------------------
// Scene vertex shader
//--------------------------------------------------------------------------------------
struct VS_SCENE_OUTPUT
{
    float4 Pos : POSITION;
    float4 Diffuse : COLOR0;
    float2 Tex0 : TEXCOORD0;
    float2 Tex1 : TEXCOORD1;
};

VS_SCENE_OUTPUT VertScene( float4 iPos : POSITION,
                           float3 iNormal : NORMAL,
                           float2 iTex0 : TEXCOORD0,
                           float2 iTex1 : TEXCOORD1 )
{
    VS_SCENE_OUTPUT o;

    // World space position and normal
    float4 vPosWorld = mul( iPos, g_mWorld );
    float3 vNormalWorld = normalize( mul( iNormal, (float3x3)g_mWorld ) );

    // Clip space position
    o.Pos = mul( vPosWorld, g_mViewProj );

    // One directional light, ambient plus clamped Lambert term
    o.Diffuse.rgb = MaterialAmbient.rgb + max( 0, dot( vNormalWorld, lhtDir.xyz ) ) * MaterialDiffuse.rgb;
    o.Diffuse.a = 1.0f;

    o.Tex0 = iTex0;
    o.Tex1 = iTex1;
    return o;
}

//--------------------------------------------------------------------------------------
// Shadow technique
//--------------------------------------------------------------------------------------
struct VS_SHADOW_OUTPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float4 vPos : TEXCOORD1;
    float3 vNormal : TEXCOORD2;
    float4 vPosLight : TEXCOORD3;
};

VS_SHADOW_OUTPUT VertShadow( float4 iPos : POSITION,
                             float3 iNormal : NORMAL,
                             float2 iTex : TEXCOORD0 )
{
    VS_SHADOW_OUTPUT o;
    float4 vPosWorld = mul( iPos, g_mWorld );
    o.Pos = mul( vPosWorld, g_mViewProj );
    o.vPos = vPosWorld;
    o.vNormal = normalize( mul( iNormal, (float3x3)g_mWorld ) );
    o.Tex = iTex;
    o.vPosLight = mul( vPosWorld, g_mLightViewProj );
    return o;
}

float4 PixShadow( float2 Tex : TEXCOORD0,
                  float4 vPos : TEXCOORD1,
                  float3 vNormal : TEXCOORD2,
                  float4 vPosLight : TEXCOORD3 ) : COLOR
{
    float4 Diffuse;

    // vLight is the unit vector from the light to this pixel
    float3 vLight = normalize( float3( vPos - lhtPos ) );

    // Inside the cone the pixel is lit unless the shadow map holds a nearer depth
    if( dot( vLight, lhtDir.xyz ) > g_fCosTheta )
    {
        float2 ShadowTexC = 0.5 * vPosLight.xy / vPosLight.w + float2( 0.5, 0.5 );
        ShadowTexC.y = 1.0f - ShadowTexC.y;

        // Four taps for a softer edge
        float2 texelpos = SMAP_SIZE * ShadowTexC;
        float2 lerps = frac( texelpos );
        float sourcevals[4];
        sourcevals[0] = ( tex2D( g_samShadow, ShadowTexC ) + SHADOW_EPSILON < vPosLight.z / vPosLight.w ) ? 0.0f : 1.0f;
        sourcevals[1] = ( tex2D( g_samShadow, ShadowTexC + float2( 1.0 / SMAP_SIZE, 0 ) ) + SHADOW_EPSILON < vPosLight.z / vPosLight.w ) ? 0.0f : 1.0f;
        sourcevals[2] = ( tex2D( g_samShadow, ShadowTexC + float2( 0, 1.0 / SMAP_SIZE ) ) + SHADOW_EPSILON < vPosLight.z / vPosLight.w ) ? 0.0f : 1.0f;
        sourcevals[3] = ( tex2D( g_samShadow, ShadowTexC + float2( 1.0 / SMAP_SIZE, 1.0 / SMAP_SIZE ) ) + SHADOW_EPSILON < vPosLight.z / vPosLight.w ) ? 0.0f : 1.0f;
        float LightAmount = lerp( lerp( sourcevals[0], sourcevals[1], lerps.x ),
                                  lerp( sourcevals[2], sourcevals[3], lerps.x ), lerps.y );

        Diffuse = ( saturate( dot( -vLight, normalize( vNormal ) ) ) * LightAmount * ( 1 - lightAmbient ) + lightAmbient )
                  * g_vMaterial;
    }
    else
    {
        Diffuse = lightAmbient * g_vMaterial;
    }

    return tex2D( g_samScene, Tex ) * Diffuse;
}

//--------------------------------------------------------------------------------------
// Techniques
//--------------------------------------------------------------------------------------
technique RenderScene
{
    pass p0
    {
        VertexShader = compile vs_1_1 VertScene();
        PixelShader = NULL;
    }
}

technique RenderShadow
{
    pass p0
    {
        VertexShader = compile vs_2_0 VertShadow();
        PixelShader = compile ps_2_0 PixShadow();
    }
}
