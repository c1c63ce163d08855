--
-- PostgreSQL database dump
--

\restrict oATIRSCzavVE6lTs4wFtLynY9CIL5lZt4zsrgcYSR1BRfMldcxQEaoushHbTDTd

-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: customers; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.customers (
    id text NOT NULL,
    organization_id text NOT NULL,
    name text NOT NULL,
    email text,
    phone text,
    address text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);


--
-- Name: organizations; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.organizations (
    id text NOT NULL,
    name text NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: products; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.products (
    id text NOT NULL,
    organization_id text NOT NULL,
    name text NOT NULL,
    search_text text NOT NULL,
    price_cents bigint NOT NULL,
    stock bigint NOT NULL,
    sku text,
    category text,
    description text,
    attributes text,
    expiry_date text,
    expiry_at bigint,
    images text,
    created_at bigint NOT NULL,
    updated_at bigint NOT NULL
);


--
-- Name: sale_items; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sale_items (
    id text NOT NULL,
    organization_id text NOT NULL,
    sale_id text NOT NULL,
    "position" integer NOT NULL,
    product_id text NOT NULL,
    quantity bigint NOT NULL,
    price_cents bigint NOT NULL
);


--
-- Name: sales; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sales (
    id text NOT NULL,
    organization_id text NOT NULL,
    user_id text NOT NULL,
    customer_id text,
    transaction_date text NOT NULL,
    total_cents bigint NOT NULL,
    payment_method text NOT NULL,
    discount_cents bigint NOT NULL,
    tendered_cents bigint NOT NULL,
    change_cents bigint NOT NULL,
    created_at bigint NOT NULL
);


--
-- Name: sessions; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.sessions (
    token_hash text NOT NULL,
    user_id text NOT NULL,
    organization_id text NOT NULL,
    expires_at bigint NOT NULL
);


--
-- Name: users; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.users (
    id text NOT NULL,
    organization_id text NOT NULL,
    username text NOT NULL,
    password_hash text NOT NULL,
    created_at bigint NOT NULL
);


--
-- Data for Name: customers; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.customers VALUES ('7483d6b0b8f45b1e6eccde43', 'a2b66e2bae4f9ed768abe1c6', 'Kim Park', 'kim@example.com', '555-0101', '3 Mill Lane', 1797272559754732, 1797272559754732);
INSERT INTO public.customers VALUES ('47e39752b8e4bd7d9fc06856', 'a2b66e2bae4f9ed768abe1c6', 'Ola Berg', NULL, NULL, NULL, 1797272560201587, 1797272560201587);
INSERT INTO public.customers VALUES ('4e6150b2c69b43e094765e41', '5983e25ffa3df686a2eef4aa', 'Lee Chan', NULL, '555-0199', NULL, 1797272560223127, 1797272560223127);


--
-- Data for Name: organizations; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.organizations VALUES ('a2b66e2bae4f9ed768abe1c6', 'Corner Shop', 1797272555326058);
INSERT INTO public.organizations VALUES ('5983e25ffa3df686a2eef4aa', 'Harbour Kiosk', 1797272555778648);


--
-- Data for Name: products; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.products VALUES ('53be6722eaaa028ff393f8b4', 'a2b66e2bae4f9ed768abe1c6', 'Green tea', 'green tea
tea-01
drinks', 450, 36, 'TEA-01', 'Drinks', 'Loose leaf, 100 g', '{"origin":"Japan"}', '2027-05-31T00:00:00.000', 1811721600000000, NULL, 1797272557694128, 1797272560682859);
INSERT INTO public.products VALUES ('1fcfec90769d657451b3f889', 'a2b66e2bae4f9ed768abe1c6', 'Lemon cake', 'lemon cake

bakery', 225, 6, NULL, 'Bakery', NULL, NULL, '2026-01-01T00:00:00.000Z', 1767225600000000, NULL, 1797272558091542, 1797272560829577);
INSERT INTO public.products VALUES ('89000648257387949ac62ea8', '5983e25ffa3df686a2eef4aa', 'Rye bread', 'rye bread
rye
', 300, 18, 'RYE', NULL, NULL, NULL, NULL, NULL, NULL, 1797272559313971, 1797272560901696);
INSERT INTO public.products VALUES ('9c5870518d42dc1fe7280288', 'a2b66e2bae4f9ed768abe1c6', 'Olive soap', 'olive soap
soap-7
', 310, 9, 'SOAP-7', NULL, NULL, NULL, NULL, NULL, NULL, 1797272558488049, 1797272560981596);


--
-- Data for Name: sale_items; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.sale_items VALUES ('a0b3784bc1409f3fa8639799', 'a2b66e2bae4f9ed768abe1c6', '7090a6fef9fd6385e9d257f7', 0, '53be6722eaaa028ff393f8b4', 2, 450);
INSERT INTO public.sale_items VALUES ('1b4e592dbaab4767b98c3dc9', 'a2b66e2bae4f9ed768abe1c6', '7090a6fef9fd6385e9d257f7', 1, '1fcfec90769d657451b3f889', 1, 225);
INSERT INTO public.sale_items VALUES ('b8cb2a69a5aa3cf53d648148', 'a2b66e2bae4f9ed768abe1c6', 'c2c6001eb9be73bccabda82b', 0, '9c5870518d42dc1fe7280288', 1, 310);
INSERT INTO public.sale_items VALUES ('bdddbf5f2bde9bd801cfe3c4', 'a2b66e2bae4f9ed768abe1c6', 'db399717e5fd9c73b93f2b27', 0, '53be6722eaaa028ff393f8b4', 2, 450);
INSERT INTO public.sale_items VALUES ('bc01c9ced16448194716cccd', 'a2b66e2bae4f9ed768abe1c6', '74c3a39be121f396ac0e5f30', 0, '3460c17899e191b6676632b2', 1, 1999);
INSERT INTO public.sale_items VALUES ('62f144f1bdea87368e346594', 'a2b66e2bae4f9ed768abe1c6', '1173eabaf6f0610b2d95daf9', 0, '1fcfec90769d657451b3f889', 5, 1);
INSERT INTO public.sale_items VALUES ('01fe0ebd5aac188fc747329b', '5983e25ffa3df686a2eef4aa', 'eff17f41be5e20723deb2887', 0, '89000648257387949ac62ea8', 2, 300);


--
-- Data for Name: sales; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.sales VALUES ('7090a6fef9fd6385e9d257f7', 'a2b66e2bae4f9ed768abe1c6', '927ac4ed7e06cb015871f3c0', '7483d6b0b8f45b1e6eccde43', '2026-03-02T09:15:00.000', 1125, 'Cash', 0, 2000, 875, 1797272560622166);
INSERT INTO public.sales VALUES ('c2c6001eb9be73bccabda82b', 'a2b66e2bae4f9ed768abe1c6', '927ac4ed7e06cb015871f3c0', NULL, '2026-03-02T10:40:12.250', 310, 'Cash', 0, 310, 0, 1797272560654773);
INSERT INTO public.sales VALUES ('db399717e5fd9c73b93f2b27', 'a2b66e2bae4f9ed768abe1c6', '927ac4ed7e06cb015871f3c0', NULL, '2026-03-03T16:05:00.000Z', 700, 'Cash', 200, 1000, 300, 1797272560682859);
INSERT INTO public.sales VALUES ('74c3a39be121f396ac0e5f30', 'a2b66e2bae4f9ed768abe1c6', '927ac4ed7e06cb015871f3c0', '7483d6b0b8f45b1e6eccde43', '2026-03-04T12:00:00.000', 1999, 'Cash', 0, 2000, 1, 1797272560745709);
INSERT INTO public.sales VALUES ('1173eabaf6f0610b2d95daf9', 'a2b66e2bae4f9ed768abe1c6', '927ac4ed7e06cb015871f3c0', NULL, '2026-03-05T08:00:00.000', 1, 'Cash', 0, 0, 99900, 1797272560829577);
INSERT INTO public.sales VALUES ('eff17f41be5e20723deb2887', '5983e25ffa3df686a2eef4aa', '29ad47d272b115b9cb836587', '4e6150b2c69b43e094765e41', '2026-03-02T07:30:00.000', 600, 'Cash', 0, 1000, 400, 1797272560901696);


--
-- Data for Name: sessions; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.sessions VALUES ('f3be85e3c57f963587d5e43dd44f1b6cde24ab25e2915c0750a7f4cb92654277', '927ac4ed7e06cb015871f3c0', 'a2b66e2bae4f9ed768abe1c6', 1797276156712825);
INSERT INTO public.sessions VALUES ('392929da61c79f05e422e87a71f49bdb36e70a7c599277964a8c2abc3aa93c73', '29ad47d272b115b9cb836587', '5983e25ffa3df686a2eef4aa', 1797276157440173);


--
-- Data for Name: users; Type: TABLE DATA; Schema: public; Owner: -
--

INSERT INTO public.users VALUES ('927ac4ed7e06cb015871f3c0', 'a2b66e2bae4f9ed768abe1c6', 'fixture-anna', '$argon2id$v=19$m=65536,t=2,p=1$NXeuS0NY67gwOQHu+60lNA$LmnV+lW2q1KfAetU7ihU0XC6h0Q27L59jLpxKG8pWX8', 1797272555326543);
INSERT INTO public.users VALUES ('29ad47d272b115b9cb836587', '5983e25ffa3df686a2eef4aa', 'fixture-ben', '$argon2id$v=19$m=65536,t=2,p=1$u05nE3nKvyklu1wpSXNkNg$mwT5+2UkZ02nV06lc75h0z+84zX9rnyyEB8Hdtt4AxA', 1797272555778923);


--
-- Name: customers customers_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_pkey PRIMARY KEY (id);


--
-- Name: organizations organizations_name_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.organizations
    ADD CONSTRAINT organizations_name_key UNIQUE (name);


--
-- Name: organizations organizations_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.organizations
    ADD CONSTRAINT organizations_pkey PRIMARY KEY (id);


--
-- Name: products products_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_pkey PRIMARY KEY (id);


--
-- Name: sale_items sale_items_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_items
    ADD CONSTRAINT sale_items_pkey PRIMARY KEY (id);


--
-- Name: sales sales_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sales
    ADD CONSTRAINT sales_pkey PRIMARY KEY (id);


--
-- Name: sessions sessions_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sessions
    ADD CONSTRAINT sessions_pkey PRIMARY KEY (token_hash);


--
-- Name: users users_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.users
    ADD CONSTRAINT users_pkey PRIMARY KEY (id);


--
-- Name: users users_username_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.users
    ADD CONSTRAINT users_username_key UNIQUE (username);


--
-- Name: customers_org_id; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX customers_org_id ON public.customers USING btree (organization_id, id);


--
-- Name: customers_org_name; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX customers_org_name ON public.customers USING btree (organization_id, name, id);


--
-- Name: products_org_id; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX products_org_id ON public.products USING btree (organization_id, id);


--
-- Name: products_org_name; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX products_org_name ON public.products USING btree (organization_id, name, id);


--
-- Name: products_org_stock; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX products_org_stock ON public.products USING btree (organization_id, stock);


--
-- Name: sale_items_sale; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX sale_items_sale ON public.sale_items USING btree (organization_id, sale_id, "position");


--
-- Name: sales_org_created; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX sales_org_created ON public.sales USING btree (organization_id, created_at, id);


--
-- Name: sales_org_id; Type: INDEX; Schema: public; Owner: -
--

CREATE UNIQUE INDEX sales_org_id ON public.sales USING btree (organization_id, id);


--
-- Name: sessions_expiry; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX sessions_expiry ON public.sessions USING btree (expires_at);


--
-- Name: users_org; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX users_org ON public.users USING btree (organization_id, id);


--
-- Name: customers customers_organization_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.customers
    ADD CONSTRAINT customers_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);


--
-- Name: products products_organization_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.products
    ADD CONSTRAINT products_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);


--
-- Name: sale_items sale_items_sale_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sale_items
    ADD CONSTRAINT sale_items_sale_id_fkey FOREIGN KEY (sale_id) REFERENCES public.sales(id);


--
-- Name: sales sales_organization_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sales
    ADD CONSTRAINT sales_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);


--
-- Name: sessions sessions_user_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.sessions
    ADD CONSTRAINT sessions_user_id_fkey FOREIGN KEY (user_id) REFERENCES public.users(id);


--
-- Name: users users_organization_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.users
    ADD CONSTRAINT users_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);


--
-- PostgreSQL database dump complete
--

\unrestrict oATIRSCzavVE6lTs4wFtLynY9CIL5lZt4zsrgcYSR1BRfMldcxQEaoushHbTDTd

